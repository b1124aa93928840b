#pragma once

#include "editor/PageKeeper.h"
#include "sending/ChatSender.h"
#include "sending/ChatTargets.h"

#include <QImage>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace ombrel {

class CapturePage;

// Where the editor's pictures go out: the send button and the send list, Copy, Share, Pin and
// the hand-back to the prompts app. Every outlet works on saved files: the finished picture of
// each page that goes out is written into the library (over the page's own file when it has
// one) with its marks beside it, and only the files that were written are handed on; a write
// that fails is told and nothing unwritten goes out. With several pages included it first asks
// whether this picture or all of them go. Each outlet closes the editor. Main thread.
class EditorOutlets {
public:
    using Files = QStringList;

    // The other subsystems and the desktop; tests replace them.
    struct Services {
        // Whether pictures can go to the chat without asking where.
        std::function<bool()> canSendStraightAway;
        // Whether any chat window is open to pick from.
        std::function<bool()> hasOpenChats;
        // Hands saved pictures to the chat sender (which asks where when no chat is known).
        std::function<void(const Files&)> sendToChat;
        // Sends saved pictures into a window picked from the list.
        std::function<void(const Files&, const ChatTargets::Window&)> sendToWindow;
        // Shows the list of open chats under the send control.
        std::function<void(QWidget* under, std::function<void()> intro,
            std::function<void(const ChatTargets::Window&)> onPick,
            std::function<void()> onClickedIntoChat)>
            showSendList;
        // Asks "this picture or all of them?"; onChoose gets true for all, never on cancel.
        std::function<void(const QString& verb, const QImage& current,
            const std::vector<QImage>& all, int count, std::function<void(bool all)> onChoose)>
            askScope;
        // Puts the files on the clipboard: one picture as its data, several as files.
        std::function<void(const Files&)> copyFiles;
        // Pops up the share menu for the files at the pointer; `chosen` runs when an item is
        // picked, before the item does its work (never when the menu is dismissed).
        std::function<void(const Files&, std::function<void()> chosen)> share;
        // Closes the send list when it is open; true when it was.
        std::function<bool()> closeSendList;
        // Covers the send control's place on the screen (global, y down) for a moment after
        // the editor went with a send, so the second click of a double click lands on nothing.
        std::function<void(const QRect&)> holdClicks;
        // Pins the picture above other windows, flying in from `from` when it is given.
        std::function<void(const QImage&, std::optional<QRectF> from)> pin;
        // The floating thumbnail of a copied file.
        std::function<void(const QString& file)> showQuickThumb;
        // Flies the picture from the editor to the front window of the application.
        std::function<void(const QImage&, const QRectF& from, const ChatSender::App& to)> flyToChat;
        // The chat application pictures go to now.
        std::function<std::optional<ChatSender::App>()> chatTarget;
        // Brings an application to the front.
        std::function<void(const ChatSender::App&)> activate;
        // Opens the prompts app; false when it is not installed.
        std::function<bool()> openPrompts;
        // Shows a toast: over `over` when given, else over the screen.
        std::function<void(const QString& text, bool problem, QWidget* over)> toast;
        // How a finished picture is made (its backdrop).
        PageKeeper::Services keeping;

        static Services standard();
    };

    // What the outlets read of the editor.
    struct Host {
        std::function<const std::vector<std::shared_ptr<CapturePage>>&()> pages;
        std::function<int()> currentIndex;
        // The editor window: toasts about saving stand over it.
        std::function<QWidget*()> window;
        std::function<void()> closeWindow;
        // The picture's rectangle on screen, in screen space (points, y up from the bottom of
        // the first screen), as the flights take it; none when not shown.
        std::function<std::optional<QRectF>()> pictureOnScreen;
        // The send control the send list hangs under.
        std::function<QWidget*()> sendSplit;
        // Takes the editor's windows off the screen at once, without closing them; and brings
        // them back.
        std::function<void()> stepAside;
        std::function<void()> comeBack;
        // The application in front when the editor was shown.
        std::function<std::optional<ChatSender::App>()> previousApp;
    };

    static inline const QString promptsID = QStringLiteral("com.ombrel.prompts");
    static inline const QString handBackVerb = QStringLiteral("Add to Ombrel AI Prompts");
    static inline const QString chatVerb = QStringLiteral("Send to your chat");
    // The longer side of the pictures the one-or-all question shows.
    static constexpr int previewSide = 600;

    EditorOutlets(Host host, Services services);
    ~EditorOutlets();

    // The picture goes back to the prompts app instead of a chat.
    bool handsBack = false;

    void send();
    void pickChat();
    // Closes the send list when it is open, and answers whether it was: Escape closes it before
    // anything further out.
    bool closeSendList();
    void sendWhereCursorIs();
    void copyImage();
    void share();
    void pinImage();

    // The finished pictures of one going-out: each page's PNG is made once and serves its
    // thumbnail and its save. A page changed in the meantime is made again.
    class Pictures;
    // Asks one-or-all when more than one page is included, saves, then calls `then` with the
    // saved files (never with none).
    void chooseScope(const QString& verb, std::function<void(const Files&)> then);
    // The current page alone, or every included page; only the files that were written.
    Files savedFiles(bool all, Pictures& pictures);
    Files saveAll(Pictures& pictures);
    // The current page's finished picture.
    std::optional<QImage> pictureImage(Pictures& pictures);
    // A page's preview for the question: at most 600 pixels on its longer side.
    std::optional<QImage> picture(CapturePage& page, Pictures& pictures);

private:
    using Outlet = std::function<void(const Files&, Pictures&)>;
    // What an outlet does to the editor: keeps it (Share, until an item is picked), ends it,
    // or ends it with a send.
    enum class Leaving { stays, leaves, sends };
    void goOut(const QString& verb, Outlet outlet, Leaving leaving);
    // Writes the pages that go out and hands them to the outlet. An outlet that ends the
    // editor takes its windows off the screen first, so a click that follows (the second of a
    // double click) never lands on them while the pictures are written; they come back when
    // nothing could be written.
    void writeAndGo(
        bool all, const std::shared_ptr<Pictures>& pictures, const Outlet& outlet, Leaving leaving);
    void stepAside(Leaving leaving);
    void comeBack();
    bool save(CapturePage& page, Pictures& pictures, bool warn);
    std::shared_ptr<CapturePage> current() const;
    std::vector<std::shared_ptr<CapturePage>> included() const;
    Outlet chatOutlet(std::optional<ChatTargets::Window> picked);
    void toast(const QString& text, bool problem, bool overEditor);

    Host m_host;
    Services m_services;
    // An outlet has ended the editor: from then on its outlets do nothing, so the second click
    // of a double click sends nothing more.
    bool m_wentOut = false;
    // Where the picture was on the screen when the editor stepped aside.
    std::optional<QRectF> m_leavingFrom;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ombrel
