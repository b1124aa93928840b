#include "sending/ChatSender.h"

#include "app/Permissions.h"
#include "kit/Toast.h"
#include "library/LibraryClipboard.h"
#include "sending/CursorPrompt.h"
#include "sending/SendLog.h"
#include "sending/TarnelLink.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace ombrel {

// The desktop operations that need the window manager, posted keys and other applications'
// accessibility are not wired in yet: until they are, no chat application is ever seen in
// front and nothing is pressed.

std::optional<ChatSender::App> ChatSender::Standard::frontmost()
{
    return std::nullopt;
}

void ChatSender::Standard::activate(const App&) { }

bool ChatSender::Standard::isTrusted()
{
    // Nothing is read or pressed in other applications, so there is nothing to allow.
    return true;
}

void ChatSender::Standard::putOnClipboard(const Files& files)
{
    QStringList paths;
    for (const QUrl& file : files) {
        if (file.isLocalFile())
            paths.append(file.toLocalFile());
    }
    LibraryClipboard::put(paths);
}

void ChatSender::Standard::press(quint16, quint64, const App&) { }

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

bool ChatSender::Standard::isRunning(const App&)
{
    return false;
}

void ChatSender::Standard::watchFront(std::function<void(const std::optional<App>&)>) { }

ChatSender::Focus ChatSender::Standard::focusedElement(const App&, int)
{
    return {};
}

void ChatSender::Standard::turnOnReading(const App&, bool) { }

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
    return {};
}

std::optional<std::vector<ChatElementRef>> ChatSender::Standard::appWindows(const App&)
{
    return std::nullopt;
}

ChatElementRef ChatSender::Standard::focusedWindow(const App&)
{
    return nullptr;
}

bool ChatSender::Standard::raiseWindow(const WindowEntry&)
{
    return false;
}

ChatSender::StopWatching ChatSender::Standard::watchClicks(std::function<void()>)
{
    return [] {};
}

ChatSender::StopWatching ChatSender::Standard::watchDesktops(std::function<void()>)
{
    return [] {};
}

} // namespace ombrel
