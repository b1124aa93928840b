#include "sending/ChatSender.h"

#include "kit/Toast.h"
#include "library/Clipboard.h"
#include "sending/ChatDesktop.h"
#include "sending/CursorPrompt.h"
#include "sending/Permissions.h"
#include "sending/SendLog.h"
#include "sending/TarnelLink.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace ombrel {

// The window manager, posted keys and other applications' accessibility come from the
// desktop layer (ChatDesktop).

std::optional<ChatSender::App> ChatSender::Standard::frontmost()
{
    return ChatDesktop::frontmost();
}

void ChatSender::Standard::activate(const App& app)
{
    ChatDesktop::activate(app);
}

bool ChatSender::Standard::isTrusted()
{
    return ChatDesktop::isTrusted();
}

void ChatSender::Standard::putOnClipboard(const Files& files)
{
    QStringList paths;
    for (const QUrl& file : files) {
        if (file.isLocalFile())
            paths.append(file.toLocalFile());
    }
    Clipboard::put(paths);
}

bool ChatSender::Standard::press(quint16 keyCode, quint64 flags, const App& app)
{
    return ChatDesktop::press(keyCode, flags, app);
}

void ChatSender::Standard::toast(const QString& text, const QString& symbol)
{
    Toast::show(text, symbol, nullptr, symbol.contains(QLatin1String("exclamation")));
}

void ChatSender::Standard::ask(const Files& files, std::function<void(const App&)> onSend)
{
    CursorPrompt::ask(files, std::move(onSend));
}

void ChatSender::Standard::explainAccessibility(const Files& files)
{
    // Under a Wayland compositor no switch helps: other programs' windows and keys are out of
    // reach, so nothing is read or pressed and the user pastes by hand.
    if (ChatDesktop::isWaylandSession()) {
        world().toast(QStringLiteral("Sending straight into a chat needs an X11 session. Your "
                                     "picture is on the clipboard: paste it into your chat with "
                                     "Ctrl+V."),
            QStringLiteral("exclamationmark.triangle.fill"));
        return;
    }
    Permissions::explainAccessibility(files);
}

void ChatSender::Standard::noteSent(int count, const App& app)
{
    SendLog::record(count, app);
}

bool ChatSender::Standard::tarnelInstalled()
{
    return TarnelLink::isInstalled();
}

bool ChatSender::Standard::openLink(const QUrl& link)
{
    return TarnelLink::open(link);
}

bool ChatSender::Standard::isTarnel(const App& app)
{
    return app.identifier == QLatin1String(tarnelID);
}

bool ChatSender::Standard::isRunning(const App& app)
{
    return ChatDesktop::isRunning(app);
}

void ChatSender::Standard::watchFront(std::function<void(const std::optional<App>&)> onActivate)
{
    // The sender tracks the front application once for the program's life; a later call
    // (tests start tracking again) takes the place of the earlier watch.
    static StopWatching previous;
    if (previous)
        previous();
    previous = ChatDesktop::watchFront(std::move(onActivate));
}

ChatSender::Focus ChatSender::Standard::focusedElement(const App& app, int timeoutMs)
{
    return ChatDesktop::focusedElement(app, timeoutMs);
}

void ChatSender::Standard::turnOnReading(const App&, bool)
{
    // Programs on this desktop show their controls while the desktop's accessibility bus is
    // on, which only the permission path switches on; there is nothing to wake one by one.
}

void ChatSender::Standard::after(int ms, std::function<void()> work)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
}

qint64 ChatSender::Standard::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<ChatSender::WindowEntry> ChatSender::Standard::windows()
{
    return ChatDesktop::windows();
}

std::optional<std::vector<ChatElementRef>> ChatSender::Standard::appWindows(const App& app)
{
    return ChatDesktop::appWindows(app);
}

ChatElementRef ChatSender::Standard::focusedWindow(const App& app)
{
    return ChatDesktop::focusedWindow(app);
}

bool ChatSender::Standard::raiseWindow(const WindowEntry& window)
{
    return ChatDesktop::raiseWindow(window);
}

ChatSender::StopWatching ChatSender::Standard::watchClicks(std::function<void()> onClick)
{
    return ChatDesktop::watchClicks(std::move(onClick));
}

ChatSender::StopWatching ChatSender::Standard::watchDesktops(std::function<void()> onChange)
{
    return ChatDesktop::watchDesktops(std::move(onChange));
}

} // namespace ombrel
