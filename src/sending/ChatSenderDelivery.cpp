#include "sending/ChatSender.h"

#include "platform/AppIdentity.h"
#include "sending/ChatSenderState.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>
#include <utility>

namespace ombrel {

namespace chatsenderdelivery_detail {

using App = ChatSender::App;
using Files = ChatSender::Files;
using CursorSpot = ChatSender::CursorSpot;

const QString warning = QStringLiteral("exclamationmark.triangle.fill");
const QString done = QStringLiteral("checkmark.circle.fill");

// Nominal milliseconds: budgets and limits count polls and are never scaled by the pace.
constexpr int frontCheckLimit = 300;
constexpr int bringAllowance = 29999;
constexpr int passiveStep = 300;
constexpr int reactivationStep = 3000;
constexpr int cursorRereads = 6;
constexpr int cursorPollMs = 60;
constexpr int selfForwardLimit = 30000;
constexpr int selfForwardPollMs = 50;
constexpr int activationLimit = 3500;
constexpr int settleAfterActivationMs = 250;
constexpr int landingLimit = 1100;
constexpr int landingPollMs = 30;
constexpr int frontPollMs = 15;

// Gives the main thread back for `ms` times the world's pace (at least 1 ms).
struct Sleep {
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        ChatSender::world().after(ms, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept { }
};

Sleep wait(int ms)
{
    double pace = ChatSender::world().pace;
    if (!std::isfinite(pace) || pace < 0)
        pace = 1.0;
    const double scaled = std::trunc(double(ms) * pace);
    return Sleep {int(std::clamp(scaled, 1.0, double(std::numeric_limits<int>::max())))};
}

QString nameOf(const App& app)
{
    return app.name.isEmpty() ? QStringLiteral("your chat") : app.name;
}

bool isOwnProcess(const App& app)
{
    return app.processID == qint32(QCoreApplication::applicationPid());
}

// The one send under way. Held by the task that brings the chat forward and then by the
// delivery; whoever holds it last lets it go when it ends, asks the user or hands off.
class Turn {
public:
    Turn() = default;
    static Turn take()
    {
        auto& state = ChatSenderState::get();
        Turn turn;
        turn.m_id = ++state.sends;
        state.sending = turn.m_id;
        return turn;
    }
    Turn(Turn&& other) noexcept
        : m_id(std::exchange(other.m_id, 0))
    {
    }
    Turn& operator=(Turn&& other) noexcept
    {
        if (this != &other) {
            release();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { release(); }

private:
    void release()
    {
        // A turn left over from before a reset lets go of nothing that is not its own.
        auto& state = ChatSenderState::get();
        if (m_id != 0 && state.sending == m_id)
            state.sending = 0;
        m_id = 0;
    }
    quint64 m_id = 0;
};

void askFor(const Files& files, bool tarnel)
{
    ChatSender::world().ask(files, [files, tarnel](const App& app) {
        ChatSender::remember(app);
        ChatSender::deliver(files, app, tarnel);
    });
}

QCoro::Task<bool> waitUntilFront(App app, int limit)
{
    int waited = 0;
    while (!ChatSender::isFront(app) && waited < limit) {
        co_await wait(frontPollMs);
        waited += frontPollMs;
    }
    co_return ChatSender::isFront(app);
}

// Waits until the reading has moved away from `before` and then held the same new value
// on two more polls; answers whether it saw the paste land.
QCoro::Task<bool> waitForAttachment(App app, std::optional<qint64> before, int limit)
{
    if (!before) {
        co_await wait(limit);
        co_return false;
    }
    if (limit <= 0)
        co_return false;
    int waited = 0;
    qint64 last = *before;
    bool held = false;
    while (true) {
        co_await wait(landingPollMs);
        waited += landingPollMs;
        const qint64 now = ChatSender::world().attachments(app).value_or(last);
        if (now != *before && now == last) {
            if (held)
                co_return true;
            held = true;
        } else {
            held = false;
        }
        last = now;
        if (waited >= limit)
            co_return false;
    }
}

QString label(int count)
{
    return count == 1 ? QStringLiteral("Picture")
                      : QString::number(count) + QStringLiteral(" pictures");
}

QString clipboardLine(int count)
{
    return count == 1
        ? QStringLiteral("It's on the clipboard: paste it with Ctrl+V if it isn't there.")
        : QStringLiteral("The last one is on the clipboard, and all are in Recent.");
}

// Nothing, or not every picture, was seen to arrive: the chat went away, or its message box
// never showed a change.
QString unseenText(const App& app, const QString& name, int seen, int count)
{
    const QString what = count == 1 ? QStringLiteral("the picture")
                                    : QString::number(count - seen) + QStringLiteral(" of ")
            + QString::number(count) + QStringLiteral(" pictures");
    if (!ChatSender::isRunning(app))
        return name + QStringLiteral(" closed before ") + what + QStringLiteral(" went in. ")
            + clipboardLine(count);
    return QStringLiteral("Couldn't see ") + what + QStringLiteral(" arrive in ") + name
        + QStringLiteral(". ") + clipboardLine(count);
}

QString focusLeftText(const QString& name, int pasted, int count)
{
    if (pasted == 0)
        return QStringLiteral("Stopped: the cursor left the message box in ") + name
            + QStringLiteral(", so nothing was pasted. Click in your chat to send ")
            + (count == 1 ? QStringLiteral("it.") : QStringLiteral("them."));
    return QStringLiteral("Stopped: the cursor left the message box in ") + name
        + QStringLiteral(". Only ") + QString::number(pasted) + QStringLiteral(" of ")
        + QString::number(count)
        + QStringLiteral(" pictures went in. Click in your chat to send the rest.");
}

QString pressFailedText(const QString& name, int pasted, int count)
{
    if (pasted == 0)
        return QStringLiteral("Couldn't press Ctrl+V in ") + name
            + QStringLiteral(", so nothing was pasted. ")
            + (count == 1
                    ? QStringLiteral("Your picture is on the clipboard: paste it with Ctrl+V.")
                    : QStringLiteral("The first picture is on the clipboard, and all are "
                                     "in Recent."));
    return QStringLiteral("Couldn't press Ctrl+V in ") + name + QStringLiteral(". Only ")
        + QString::number(pasted) + QStringLiteral(" of ") + QString::number(count)
        + QStringLiteral(" pictures went in; the next is on the clipboard, and all are in Recent.");
}

QString stoppedText(int pasted, int count)
{
    const std::optional<App> front = ChatSender::world().frontmost();
    const QString other
        = front && !front->name.isEmpty() ? front->name : QStringLiteral("another app");
    const QString progress = pasted == 0 ? QStringLiteral("Nothing was pasted")
                                         : QStringLiteral("Only ") + QString::number(pasted)
            + QStringLiteral(" of ") + QString::number(count) + QStringLiteral(" pictures went in");
    return QStringLiteral("Stopped: you switched to ") + other
        + QStringLiteral(" before it finished. ") + progress
        + QStringLiteral(", and nothing went into ") + other
        + QStringLiteral(". Your pictures are in Recent.");
}

// Whether the focus may take the next picture: where the earlier ones went (or where the send
// was confirmed), or a message box. A box that was confirmed must still be one.
bool focusStillFits(CursorSpot now, std::optional<CursorSpot> confirmed)
{
    return now == CursorSpot::chatBox || !confirmed || now == *confirmed;
}

QCoro::Task<void> deliveryTask(
    Files files, App app, Turn given, std::optional<CursorSpot> confirmed)
{
    const Turn turn = std::move(given);
    // The record is replaced in place, so this reference always reaches the current world.
    ChatSender::World& w = ChatSender::world();
    const QString name = nameOf(app);

    // Let the target come forward by itself while nothing else claims the keyboard.
    int waited = 0;
    while (!ChatSender::isFront(app) && waited < selfForwardLimit) {
        const std::optional<App> front = w.frontmost();
        if (front && w.isChat(*front))
            break;
        co_await wait(selfForwardPollMs);
        waited += selfForwardPollMs;
    }

    if (!ChatSender::isFront(app)) {
        w.activate(app);
        if (co_await waitUntilFront(app, activationLimit))
            co_await wait(settleAfterActivationMs);
    }

    if (!ChatSender::isFront(app)) {
        w.toast(name
                + QStringLiteral(" didn't come to the front, so nothing was pasted. Click in "
                                 "your chat to send it."),
            warning);
        askFor(files, true);
        co_return;
    }

    const int count = int(files.size());
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        if (!ChatSender::isFront(app)) {
            w.toast(stoppedText(i, count), warning);
            if (i > 0)
                w.noteSent(i, app);
            co_return;
        }
        // The focus can move between two pictures (the chat itself, or the user, puts it in
        // a search or password field): it is read again before every paste.
        const CursorSpot spot = ChatSender::cursorSpot(app);
        if (!focusStillFits(spot, confirmed)) {
            w.toast(focusLeftText(name, i, count), warning);
            if (i > 0)
                w.noteSent(i, app);
            askFor(files.mid(i), false);
            co_return;
        }
        if (!confirmed)
            confirmed = spot;
        const std::optional<qint64> before = w.attachments(app);
        w.putOnClipboard({files[i]});
        if (!w.press(ChatSender::keyV, ChatSender::commandFlag, app)) {
            w.toast(pressFailedText(name, i, count), warning);
            if (i > 0)
                w.noteSent(i, app);
            co_return;
        }
        if (co_await waitForAttachment(app, before, landingLimit))
            seen += 1;
    }

    // "Pasted" is said only of what was seen to arrive; the rest is on the clipboard.
    if (seen < count) {
        if (seen > 0)
            w.noteSent(seen, app);
        w.toast(unseenText(app, name, seen, count), warning);
        co_return;
    }

    // Return sends whatever is in the box, so it is pressed only where the last reading
    // shows a chat box and every picture was seen to arrive there; in a terminal it would run
    // a command, so there it is left to the user even after they picked it.
    bool entered = false;
    const bool inFront = ChatSender::isFront(app);
    if (ChatSender::pressesEnter() && inFront && !AppIdentity::isTerminal(app.identifier)
        && ChatSender::cursorSpot(app) == CursorSpot::chatBox)
        entered = w.press(ChatSender::keyReturn, 0, app);

    w.noteSent(count, app);

    if (entered) {
        w.toast(label(count) + QStringLiteral(" sent to ") + name + QStringLiteral("."), done);
    } else if (!ChatSender::pressesEnter() || ChatSender::isFront(app)) {
        w.toast(label(count) + QStringLiteral(" pasted into ") + name
                + QStringLiteral(". Press Return to send."),
            done);
    } else {
        w.toast(label(count) + QStringLiteral(" pasted into ") + name
                + QStringLiteral(", but you switched away before Return, so it isn't sent "
                                 "yet. Press Return in ")
                + name + QStringLiteral("."),
            warning);
    }
}

// Hands off to the sibling chat app when asked and it takes the pictures; else pastes.
void startDelivery(
    const Files& files, const App& app, bool tarnel, Turn turn, std::optional<CursorSpot> confirmed)
{
    if (tarnel && ChatSender::handToTarnel(files, app))
        return;
    if (files.isEmpty())
        return;
    deliveryTask(files, app, std::move(turn), confirmed);
}

QCoro::Task<void> bringToFront(App app, Files files, bool tried, Turn given)
{
    Turn turn = std::move(given);
    int budget = 0;
    bool front = co_await waitUntilFront(app, frontCheckLimit);
    while (!front && budget <= bringAllowance) {
        const std::optional<App> now = ChatSender::world().frontmost();
        if (!now || ChatSender::world().isChat(*now) || isOwnProcess(*now)) {
            ChatSender::world().activate(app);
            budget += reactivationStep;
        } else {
            // The user is busy in another application: leave the keyboard with them.
            budget += passiveStep;
        }
        front = co_await waitUntilFront(app, frontCheckLimit);
    }
    if (!ChatSender::isFront(app)) {
        askFor(files, !tried);
        co_return;
    }

    // What lands in a terminal runs as a command, whatever its focus reads like: it gets
    // pictures only when the user picks it in the prompt.
    if (AppIdentity::isTerminal(app.identifier)) {
        askFor(files, !tried);
        co_return;
    }
    CursorSpot spot = ChatSender::cursorSpot(app);
    for (int read = 0; spot != CursorSpot::chatBox && read < cursorRereads; ++read) {
        co_await wait(cursorPollMs);
        spot = ChatSender::cursorSpot(app);
    }
    if (spot == CursorSpot::elsewhere) {
        askFor(files, !tried);
        co_return;
    }
    startDelivery(files, app, !tried, std::move(turn), spot);
}

} // namespace chatsenderdelivery_detail

bool ChatSender::isSending()
{
    return ChatSenderState::get().sending != 0;
}

bool ChatSender::refuseWhileSending(const Files& files)
{
    using namespace chatsenderdelivery_detail;
    if (!isSending())
        return false;
    // Refused rather than queued: a double click, or a second send close behind the first,
    // would otherwise put the same pictures in twice.
    world().toast(QStringLiteral("Not sent: another send is still going. ")
            + (files.size() == 1 ? QStringLiteral("Your picture is in Recent.")
                                 : QStringLiteral("Your pictures are in Recent.")),
        warning);
    return true;
}

bool ChatSender::send(const Files& files)
{
    using namespace chatsenderdelivery_detail;
    World& w = world();
    if (files.isEmpty()) {
        w.toast(QStringLiteral("Nothing to send: no picture was saved."), warning);
        return false;
    }
    // Before anything else: even the clipboard belongs to the send under way.
    if (refuseWhileSending(files))
        return false;
    bool tried = false;
    std::optional<App> app = target();
    if (app && !isRunning(*app))
        app.reset();
    if (app && w.isTarnel(*app)) {
        tried = true;
        if (handToTarnel(files, *app))
            return true;
    }
    world().putOnClipboard({files.first()});
    if (!world().isTrusted()) {
        world().explainAccessibility(files);
        return false;
    }
    if (app) {
        if (!isFront(*app))
            world().activate(*app);
        bringToFront(*app, files, tried, Turn::take());
        return true;
    }
    askFor(files, !tried);
    return true;
}

void ChatSender::deliver(const Files& files, const App& app, bool tarnel)
{
    using namespace chatsenderdelivery_detail;
    if (refuseWhileSending(files))
        return;
    startDelivery(files, app, tarnel, Turn::take(), std::nullopt);
}

bool ChatSender::sendAfterPermission(const Files& files)
{
    using namespace chatsenderdelivery_detail;
    if (files.isEmpty() || refuseWhileSending(files))
        return false;
    world().putOnClipboard({files.first()});
    askFor(files, true);
    return true;
}

void ChatSender::deliverToPicked(const Files& files, const App& app, bool reached)
{
    using namespace chatsenderdelivery_detail;
    if (refuseWhileSending(files))
        return;
    if (handToTarnel(files, app))
        return;
    if (!reached) {
        askFor(files, false);
        return;
    }
    deliver(files, app, false);
}

} // namespace ombrel
