/*
 * Remembers the chat application a message would go to and answers whether one can be sent there
 * now. The target, the last reading, the tracking flag and the replaceable desktop functions (the
 * world) live in one shared ChatSenderState. Once startTracking has run, each reported front
 * application passes through remember, which lets only chats reach setTarget. The queries then
 * combine that target with what the world says of running processes and the cursor's place.
 */
#include "sending/ChatSender.h"

#include "platform/AppIdentity.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "sending/ChatSenderState.h"

#include <QCoreApplication>

namespace ombrel {

ChatSenderState& ChatSenderState::get()
{
    static ChatSenderState state;
    return state;
}

ChatSender::World& ChatSender::world()
{
    return ChatSenderState::get().world;
}

// Call this before startTracking: the watch is registered once, on the world in place at that
// moment.
void ChatSender::setWorld(World world)
{
    ChatSenderState::get().world = std::move(world);
}

std::optional<ChatSender::App> ChatSender::target()
{
    return ChatSenderState::get().target;
}

void ChatSender::setTarget(const std::optional<App>& app)
{
    auto& state = ChatSenderState::get();
    const std::optional<App> old = state.target;
    // Stored even when the process is the same, so a changed name is kept without a notification;
    // stored before posting, so an observer that asks for the target gets the new one.
    state.target = app;
    const bool same = (!old && !app) || (old && app && old->sameProcess(*app));
    if (!same)
        Notifications::post(QString::fromLatin1(didChangeTarget));
}

std::optional<ChatSender::Seen> ChatSender::lastSeen()
{
    return ChatSenderState::get().lastSeen;
}

std::optional<ChatSender::App> ChatSender::frontmost()
{
    return world().frontmost();
}

bool ChatSender::isFront(const App& app)
{
    const std::optional<App> front = world().frontmost();
    return front && front->sameProcess(app);
}

bool ChatSender::isRunning(const App& app)
{
    return world().isRunning(app);
}

bool ChatSender::pressesEnter()
{
    // The setting is stored inverted: with nothing stored, the fallback false reads as "press
    // Enter".
    return !Defaults::standard().boolValue(QString::fromLatin1(pasteWithoutEnterKey), false);
}

void ChatSender::setPressesEnter(bool on)
{
    Defaults::standard().set(QString::fromLatin1(pasteWithoutEnterKey), !on);
}

void ChatSender::startTracking()
{
    auto& state = ChatSenderState::get();
    if (state.tracking)
        return;
    state.tracking = true;
    remember(world().frontmost());
    world().watchFront([](const std::optional<App>& app) { remember(app); });
}

void ChatSender::remember(const std::optional<App>& app)
{
    // Switching to something that is not a chat keeps the earlier target.
    if (!app || !world().isChat(*app))
        return;
    auto& state = ChatSenderState::get();
    // A reading taken before the application last left the front is stale.
    if (state.lastSeen && state.lastSeen->app.sameProcess(*app))
        state.lastSeen.reset();
    setTarget(app);
    world().wake(*app);
}

void ChatSender::forget()
{
    setTarget(std::nullopt);
    ChatSenderState::get().lastSeen.reset();
}

bool ChatSender::canBeChat(const App& app)
{
    return world().isChat(app);
}

bool ChatSender::canBeChat(const std::optional<QString>& identifier)
{
    return identifier && !identifier->isEmpty() && !AppIdentity::isFileManager(*identifier)
        && !AppIdentity::isSystemPopUp(*identifier);
}

bool ChatSender::isChatApp(const App& app)
{
    if (app.processID == qint32(QCoreApplication::applicationPid()))
        return false;
    if (!app.isRegular)
        return false;
    return canBeChat(std::optional<QString>(app.identifier));
}

std::optional<QString> ChatSender::chatWithCursor()
{
    const std::optional<App> app = target();
    if (!app || !isRunning(*app))
        return std::nullopt;
    // Only a known chat box counts here, while canSendStraightAway refuses only a cursor known to
    // be elsewhere.
    if (knownSpot(*app) != CursorSpot::chatBox)
        return std::nullopt;
    return app->name.isEmpty() ? QStringLiteral("your chat") : app->name;
}

bool ChatSender::canSendStraightAway()
{
    const std::optional<App> app = target();
    if (!app || !isRunning(*app))
        return false;
    return knownSpot(*app) != CursorSpot::elsewhere;
}

std::optional<ChatSender::App> ChatSender::chatBoxInFront()
{
    const std::optional<App> front = world().frontmost();
    if (!front)
        return std::nullopt;
    // The cursor is looked up only once the front application has passed as a chat.
    if (world().isChat(*front) && cursorSpot(*front) == CursorSpot::chatBox)
        return front;
    return std::nullopt;
}

bool ChatSender::isTarnel(const App& app)
{
    return world().isTarnel(app);
}

QString ChatSender::tarnelFolder()
{
    auto& state = ChatSenderState::get();
    // An empty path means not chosen yet, so setting an empty one brings the default back at the
    // next call.
    if (state.tarnelFolder.isEmpty())
        state.tarnelFolder = HandOffFolder::defaultPath();
    return state.tarnelFolder;
}

void ChatSender::setTarnelFolder(const QString& path)
{
    ChatSenderState::get().tarnelFolder = path;
}

void ChatSender::resetForTesting()
{
    // This also clears the tracking flag and the world, so a test must set its world again before
    // startTracking.
    ChatSenderState::get() = ChatSenderState();
}

} // namespace ombrel
