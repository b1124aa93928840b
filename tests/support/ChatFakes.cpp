/*
 * Plays a desktop for the chat sender without touching the real one, and builds accessibility
 * trees for it to read. world() makes a set of functions that answer from the desk's public fields
 * and note the sender's actions in `log`. Waits go into a queue instead of passing, and run()
 * plays them against the virtual `clock`, which also drives scripted changes of the front
 * application. Elements can advance the same clock when pointed at it, so slow reads cost virtual
 * time. watchChatSender() replaces just the asking and, if wanted, the toasts.
 */
#include "support/ChatFakes.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace ombrel::test {

FakeDesk::FakeDesk()
{
    ChatSender::resetForTesting();
    install();
}

FakeDesk::~FakeDesk()
{
    // The installed functions hold this desk's address, so the sender must not keep them after
    // this.
    ChatSender::resetForTesting();
}

FakeDesk::App FakeDesk::app(qint32 pid, const QString& identifier, const QString& name)
{
    App a;
    a.processID = pid;
    a.identifier = identifier;
    a.name = name;
    // Derived from the pid, so the same pid gives the same start time: 101 gives 1101.
    a.startTime = 1000 + pid;
    return a;
}

FakeDesk::App FakeDesk::self() const
{
    return app(qint32(QCoreApplication::applicationPid()), QStringLiteral("com.ombrel.capture"),
        QStringLiteral("Ombrel Capture"));
}

QUrl FakeDesk::file(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral("/pictures/") + name);
}

// Each call counts as one look. The change scripted for this look is applied first, then the timed
// ones that are due, so a timed change wins over it. With changes at 100 and 250 and the clock at
// 300, both are used up and the second stays in front. An entry without a value leaves no
// application in front.
std::optional<FakeDesk::App> FakeDesk::currentFront()
{
    const auto look = frontAtLook.find(++frontLooks);
    if (look != frontAtLook.end())
        front = look->second;
    while (!frontChanges.empty() && frontChanges.begin()->first <= clock) {
        front = frontChanges.begin()->second;
        frontChanges.erase(frontChanges.begin());
    }
    return front;
}

void FakeDesk::install()
{
    ChatSender::setWorld(world());
}

ChatSender::World FakeDesk::world()
{
    ChatSender::World w;
    w.frontmost = [this] { return currentFront(); };
    w.isChat = [this](const App& a) {
        // The test's refusals come first; other applications go through the sender's real rule.
        return !notChats.contains(a.processID) && ChatSender::isChatApp(a);
    };
    w.cursorSpot = [this](const App& a) {
        ++cursorReadings;
        return spotOf ? spotOf(a) : spot;
    };
    w.activate = [this](const App& a) {
        log.push_back(QStringLiteral("activate ") + a.name);
        const auto delay = comesForwardAfter.find(a.processID);
        // Activation does not change the front at once: at clock 500 with a delay of 120, the
        // application comes forward at the first look from 620 on.
        if (delay != comesForwardAfter.end())
            frontChanges.emplace(clock + delay->second, a);
    };
    w.isTrusted = [this] { return trusted; };
    w.putOnClipboard = [this](const ChatSender::Files& files) {
        QStringList names;
        for (const QUrl& f : files)
            names.append(QFileInfo(f.path()).fileName());
        log.push_back(QStringLiteral("clip ") + names.join(QLatin1Char(',')));
    };
    // The press is logged even when it is about to fail, so `log` shows attempts, not successes.
    w.press = [this](quint16 key, quint64 flags, const App&) {
        log.push_back(QStringLiteral("press ") + QString::number(key)
            + (flags == ChatSender::commandFlag ? QStringLiteral("+cmd")
                    : flags == 0                ? QString()
                                                : QStringLiteral("+") + QString::number(flags)));
        return !failingKeys.contains(key);
    };
    w.toast = [this](const QString& text, const QString& symbol) {
        toasts.emplace_back(text, symbol);
        log.push_back(QStringLiteral("toast ") + text);
    };
    w.ask = [this](const ChatSender::Files& files, std::function<void(const App&)> onSend) {
        log.push_back(QStringLiteral("ask ") + QString::number(files.size()));
        // The answer is kept, not called; the test chooses a chat by calling it with an
        // application.
        askCallbacks.push_back(std::move(onSend));
    };
    w.explainAccessibility = [this](const ChatSender::Files& files) {
        log.push_back(QStringLiteral("explain ") + QString::number(files.size()));
    };
    // Readings of 0 and 1 give 0, 1, 1 and so on. With none scripted the answer is no value, and
    // the read is still counted.
    w.attachments = [this](const App&) -> std::optional<qint64> {
        ++attachmentReads;
        if (attachmentReadings.empty())
            return std::nullopt;
        const std::optional<qint64> reading = attachmentReadings.front();
        if (attachmentReadings.size() > 1)
            attachmentReadings.pop_front();
        return reading;
    };
    w.wake = [](const App&) {};
    w.noteSent = [this](int count, const App& a) {
        sent.emplace_back(count, a);
        log.push_back(QStringLiteral("sent ") + QString::number(count) + QLatin1Char(' ') + a.name);
    };
    w.tarnelInstalled = [this] {
        ++tarnelChecks;
        return tarnelInstalled;
    };
    w.openLink = [this](const QUrl& link) {
        links.push_back(link);
        log.push_back(QStringLiteral("link ") + link.toString(QUrl::FullyEncoded));
        return acceptLink(link);
    };
    w.isRunning = [this](const App& a) { return !ended.contains(a.processID); };
    w.watchFront = [](auto) {};
    w.focusedElement = [](const App&, int) { return ChatSender::Focus {}; };
    w.turnOnReading = [](const App&, bool) {};
    // Work never runs inside this call, even for a wait of 0 ms; it runs only from run().
    w.after = [this](int ms, std::function<void()> work) {
        sleeps.push_back(ms);
        m_queue.push_back({clock + ms, m_order++, std::move(work)});
    };
    w.now = [this] { return clock; };
    w.windows = [] { return std::vector<ChatSender::WindowEntry> {}; };
    // No value at all, which differs from an empty list of windows.
    w.appWindows = [](const App&) { return std::optional<std::vector<ChatElementRef>> {}; };
    w.focusedWindow = [](const App&) { return ChatElementRef {}; };
    w.raiseWindow = [](const ChatSender::WindowEntry&) { return false; };
    w.watchClicks = [](auto) { return ChatSender::StopWatching([] {}); };
    w.watchDesktops = [](auto) { return ChatSender::StopWatching([] {}); };
    return w;
}

// Takes the entry due first, and among equal times the one queued first. Waits of 50 and 20 queued
// at 0 run as 20, then 50; if the first queues another 20, that is due at 40 and runs in between.
// The step limit ends polls that keep queueing themselves and leaves the rest in the queue.
void FakeDesk::run(int maxSteps)
{
    for (int step = 0; step < maxSteps && !m_queue.empty(); ++step) {
        const auto next
            = std::min_element(m_queue.begin(), m_queue.end(), [](const Due& a, const Due& b) {
                  return a.at != b.at ? a.at < b.at : a.order < b.order;
              });
        // Taken out before it runs, because the work may queue more and so invalidate the
        // iterator.
        Due due = std::move(*next);
        m_queue.erase(next);
        // Element reads may already have moved the clock past this time; it must not go back.
        clock = std::max(clock, due.at);
        due.work();
    }
}

int FakeDesk::sleepsOf(int ms) const
{
    return int(std::count(sleeps.begin(), sleeps.end(), ms));
}

std::vector<QString> FakeDesk::logOf(const QString& prefix) const
{
    std::vector<QString> found;
    for (const QString& entry : log) {
        if (entry.startsWith(prefix))
            found.push_back(entry);
    }
    return found;
}

// A null string leaves the text unset, so text() gives no value; an empty but non-null one is
// stored.
std::shared_ptr<FakeElement> FakeElement::make(const QString& role, const QString& subrole)
{
    auto element = std::make_shared<FakeElement>();
    if (!role.isNull())
        element->texts[Text::role] = role;
    if (!subrole.isNull())
        element->texts[Text::subrole] = subrole;
    return element;
}

// The link back is weak, so parent and child do not keep each other alive. This element must
// already be held by a shared_ptr, or the child gets no parent. Returning the child lets a tree be
// built downwards.
std::shared_ptr<FakeElement> FakeElement::add(std::shared_ptr<FakeElement> child)
{
    child->parentElement = weak_from_this();
    kids.push_back(child);
    return child;
}

// Called by the reading methods but not by setFocused() or raise(), which cost no time and are not
// counted.
void FakeElement::cost()
{
    if (clock)
        *clock += readCostMs;
    if (reads)
        ++*reads;
}

std::optional<QString> FakeElement::text(Text which)
{
    cost();
    const auto found = texts.find(which);
    if (found == texts.end())
        return std::nullopt;
    return found->second;
}

bool FakeElement::hasEditableAncestor()
{
    cost();
    return editableAncestor;
}

ChatElementRef FakeElement::parent()
{
    cost();
    return parentElement.lock();
}

std::vector<ChatElementRef> FakeElement::children()
{
    cost();
    return {kids.begin(), kids.end()};
}

std::optional<qint64> FakeElement::characterCount()
{
    cost();
    return characters;
}

std::optional<QRectF> FakeElement::frame()
{
    cost();
    return box;
}

bool FakeElement::setFocused()
{
    focused = true;
    return true;
}

bool FakeElement::raise()
{
    raised = true;
    return true;
}

void watchChatSender(int& asked, std::vector<QString>* toasts)
{
    ChatSender::resetForTesting();
    ChatSender::World world;
    if (toasts) {
        world.toast = [toasts](const QString& text, const QString& symbol) {
            toasts->push_back(text);
            // Still shown by the standard function after being noted, so watching does not
            // suppress the toast.
            ChatSender::Standard::toast(text, symbol);
        };
    }
    world.ask = [&asked](const ChatSender::Files&, std::function<void(const ChatSender::App&)>) {
        ++asked;
    };
    ChatSender::setWorld(world);
}

} // namespace ombrel::test
