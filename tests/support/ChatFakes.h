#pragma once

#include "sending/ChatSender.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace ombrel::test {

// A stand-in desktop for the chat sender: applications, which one is in front, what the focus
// and attachment readings say, and a virtual clock. Every wait of the sender is queued and
// `run()` plays the queue at once, advancing `clock`, so a delivery that would take seconds
// runs in no time and its polls can be counted exactly. Installing it replaces
// ChatSender's world; destroying it resets the sender.
class FakeDesk {
public:
    using App = ChatSender::App;
    using CursorSpot = ChatSender::CursorSpot;

    FakeDesk();
    ~FakeDesk();
    FakeDesk(const FakeDesk&) = delete;
    FakeDesk& operator=(const FakeDesk&) = delete;

    static App app(qint32 pid, const QString& identifier, const QString& name);
    // A few running applications (all regular, none of them this program).
    const App slack
        = app(101, QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"));
    const App telegram
        = app(102, QStringLiteral("com.tdesktop.Telegram"), QStringLiteral("Telegram"));
    const App safari = app(103, QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"));
    const App tarnel = app(104, QStringLiteral("com.ombrel.tarnel"), QStringLiteral("Tarnel"));
    const App terminal = app(105, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"));
    // Not a chat: the test makes `isChat` say so for it.
    const App notes
        = app(106, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"));
    App self() const;

    // The state of the desktop.
    std::optional<App> front;
    bool trusted = true;
    // Keys whose press does not reach the front application (`press` answers false).
    std::set<quint16> failingKeys;
    bool tarnelInstalled = false;
    std::set<qint32> ended; // processes that have quit
    std::set<qint32> notChats; // processes `isChat` turns down
    // How long (virtual ms) an activated application takes to come to the front; absent: never.
    std::map<qint32, int> comesForwardAfter;
    // Scripted front changes: at a virtual time, this application comes to the front...
    std::multimap<qint64, std::optional<App>> frontChanges;
    // ...or at the n-th look at the front (counting from 1), for changes between two looks.
    std::map<int, std::optional<App>> frontAtLook;
    int frontLooks = 0;
    // Focus readings; unset gives `spot` for every application.
    std::function<CursorSpot(const App&)> spotOf;
    CursorSpot spot = CursorSpot::chatBox;
    // Attachment readings, front first; once used up, the last one repeats.
    std::deque<std::optional<qint64>> attachmentReadings;
    std::function<bool(const QUrl&)> acceptLink = [](const QUrl&) { return true; };

    // What happened, in order: "activate Slack", "clip a.png", "press 9+cmd", "press 36",
    // "ask 2", "explain 2", "sent 2 Slack", "toast <text>", "wake Slack", "link <url>".
    std::vector<QString> log;
    std::vector<std::pair<QString, QString>> toasts; // text, symbol
    std::vector<int> sleeps; // each wait as slept, in ms
    std::vector<std::function<void(const App&)>> askCallbacks;
    std::vector<std::pair<int, App>> sent;
    std::vector<QUrl> links;
    int cursorReadings = 0;
    int attachmentReads = 0;
    int tarnelChecks = 0;
    qint64 clock = 0;

    // The fake record; installed by the constructor, re-installable after changes.
    ChatSender::World world();
    void install();
    // Plays queued waits in time order until none is left (or a step limit is hit).
    void run(int maxSteps = 200000);
    // How many waits of exactly `ms` were slept.
    int sleepsOf(int ms) const;
    // Entries of `log` that start with `prefix`.
    std::vector<QString> logOf(const QString& prefix) const;
    static QUrl file(const QString& name);

private:
    std::optional<App> currentFront();
    struct Due {
        qint64 at;
        quint64 order;
        std::function<void()> work;
    };
    std::vector<Due> m_queue;
    quint64 m_order = 0;
};

// An element of a made-up accessibility tree.
class FakeElement : public ChatElement, public std::enable_shared_from_this<FakeElement> {
public:
    std::map<Text, QString> texts;
    bool editableAncestor = false;
    std::weak_ptr<FakeElement> parentElement;
    std::vector<std::shared_ptr<FakeElement>> kids;
    std::optional<qint64> characters;
    std::optional<QRectF> box;
    bool focused = false;
    bool raised = false;
    // Virtual milliseconds each read takes, added to `*clock` when set.
    int readCostMs = 0;
    qint64* clock = nullptr;
    int* reads = nullptr;

    static std::shared_ptr<FakeElement> make(const QString& role, const QString& subrole = {});
    // Adds a child and links it back.
    std::shared_ptr<FakeElement> add(std::shared_ptr<FakeElement> child);

    std::optional<QString> text(Text which) override;
    bool hasEditableAncestor() override;
    ChatElementRef parent() override;
    std::vector<ChatElementRef> children() override;
    std::optional<qint64> characterCount() override;
    std::optional<QRectF> frame() override;
    bool setFocused() override;
    bool raise() override;

private:
    void cost();
};

// Sets the chat sender afresh on the real desktop, watched: where it would ask which chat to
// send to, it counts in `asked` instead, and each toast it shows is also noted in `toasts` when
// given. Both must outlive the sender's use (until ChatSender::resetForTesting()).
void watchChatSender(int& asked, std::vector<QString>* toasts = nullptr);

} // namespace ombrel::test
