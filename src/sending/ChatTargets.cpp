/*
 * Lists the windows a picture can go to and sends into the one picked. open filters the world's
 * window list, finds a title for each entry, drops repeats and sorts; menu shows that list and
 * passes the picked window to its callback. send activates the application and starts a coroutine
 * that waits for it to come forward, raises the window, focuses a message box and then calls the
 * delivery. That order matters, because the message box is searched for in whichever window has
 * the focus by then. Page titles and message boxes are both found by the same bounded tree walk.
 */
#include "sending/ChatTargets.h"

#include "platform/AppIdentity.h"
#include "sending/ChatElement.h"
#include "sending/WorldSleep.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QIcon>
#include <QMenu>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <functional>
#include <map>

namespace ombrel {

namespace chattargets_detail {

using App = ChatSender::App;
using Window = ChatTargets::Window;

// Both limits are exclusive: a window 300 wide is left out, one of 301 by 201 is kept.
constexpr int minWidth = 300;
constexpr int minHeight = 200;
constexpr const char* ownIdentifier = "com.ombrel.capture";

// Budgets count visited elements. Depths include the limit itself, so 11 allows twelve levels from
// the window down.
constexpr int titleBudget = 400;
constexpr int titleDepth = 11;
constexpr int boxBudget = 2500;
constexpr int boxDepth = 29;
constexpr qreal nearEnough = 2;

// Fixed waits of sending into a window; the world's pace does not scale them.
constexpr int frontChecks = 200;
// With 200 checks this waits about 3 seconds at most (200 x 15 ms) for the application to come to
// the front.
constexpr int frontPollMs = 15;
constexpr int afterRaiseMs = 80;
constexpr int afterFocusMs = 40;

QString localizedName(const App& app)
{
    return app.name;
}

bool near(qreal a, qreal b)
{
    // The comparison is strict: 100 and 101.5 match, 100 and 102 do not.
    return std::abs(a - b) < nearEnough;
}

// Depth-first search with one budget for the whole walk; `pick` answers whether to stop here.
template <typename Pick>
ChatElementRef walk(const ChatElementRef& start, int budget, int maxDepth, Pick pick)
{
    ChatElementRef found;
    // A std::function, because the lambda has to call itself. It captures budget and found by
    // reference, so all branches draw on the same budget and stop at the first hit.
    std::function<void(const ChatElementRef&, int)> visit
        = [&](const ChatElementRef& element, int depth) {
              if (found || !element || budget <= 0 || depth > maxDepth)
                  return;
              budget -= 1;
              if (pick(*element)) {
                  found = element;
                  return;
              }
              for (const ChatElementRef& child : element->children()) {
                  if (found)
                      return;
                  visit(child, depth + 1);
              }
          };
    visit(start, 0);
    return found;
}

// The accessible window of `app` that sits at `bounds`; with `compareWidth`, also as wide.
ChatElementRef windowAt(
    const std::vector<ChatElementRef>& windows, const QRect& bounds, bool compareWidth)
{
    for (const ChatElementRef& window : windows) {
        const QRectF frame = window->frame().value_or(QRectF());
        if (near(frame.x(), bounds.x()) && near(frame.y(), bounds.y())
            && (!compareWidth || near(frame.width(), bounds.width())))
            return window;
    }
    return nullptr;
}

// Raises the picked window: by its number through the window manager first, then, as the
// accessibility interface sees it, by title, by position, or as the only window.
bool raise(const Window& window)
{
    ChatSender::World& w = ChatSender::world();
    const std::vector<ChatSender::WindowEntry> all = w.windows();
    // Looked up again by number, since the window may have closed or moved after the list was
    // made.
    const auto entry = std::find_if(all.begin(), all.end(),
        [&](const ChatSender::WindowEntry& e) { return e.windowID == window.windowID; });
    if (entry != all.end() && w.raiseWindow(*entry))
        return true;

    const std::optional<std::vector<ChatElementRef>> windows = w.appWindows(window.app);
    if (!windows)
        return false;
    ChatElementRef picked;
    for (const ChatElementRef& candidate : *windows) {
        const QString title = candidate->text(ChatElement::Text::title).value_or(QString());
        // The picked title is already cleaned, so a raw "Plans - Slack" has to be cleaned before
        // it can equal "Plans".
        if (title == window.title
            || ChatTargets::cleanTitle(title, window.appName()) == window.title) {
            picked = candidate;
            break;
        }
    }
    // Position can be tried only while the window manager still lists the window. The width is not
    // compared here.
    if (!picked && entry != all.end())
        picked = windowAt(*windows, entry->bounds, false);
    if (!picked && windows->size() == 1)
        picked = windows->front();
    return picked && picked->raise();
}

// Both parameters are taken by value, so the coroutine keeps its own copies after the caller's
// objects are gone.
QCoro::Task<void> sendTask(ChatSender::Files files, Window window)
{
    for (int check = 0; check < frontChecks; ++check) {
        if (ChatSender::isFront(window.app))
            break;
        co_await WorldSleep {frontPollMs};
    }
    // A failed raise or a wait that ran out does not stop the sending. The delivery is still
    // called and learns from its last argument whether both raising and focusing worked.
    const bool raised = raise(window);
    co_await WorldSleep {afterRaiseMs};
    const bool focused = ChatTargets::focusChatBox(window);
    co_await WorldSleep {afterFocusMs};
    ChatSender::deliverToPicked(files, window.app, raised && focused);
}

} // namespace chattargets_detail

QString ChatTargets::Window::appName() const
{
    return app.name.isEmpty() ? QStringLiteral("App") : app.name;
}

bool ChatTargets::isChatApp(const QString& identifier)
{
    return !identifier.isEmpty() && AppIdentity::chatAppName(identifier).has_value();
}

QString ChatTargets::cleanTitle(const QString& title, const QString& appName)
{
    static const QStringList fixed = {QStringLiteral("Claude Code"), QStringLiteral("Claude"),
        QStringLiteral("ChatGPT"), QStringLiteral("Codex"), QStringLiteral("Google Chrome"),
        QStringLiteral("Chrome"), QStringLiteral("Safari"), QStringLiteral("Firefox"),
        QStringLiteral("Microsoft Edge"), QStringLiteral("Arc"), QStringLiteral("Brave"),
        QStringLiteral("WhatsApp"), QStringLiteral("Slack")};
    static const QStringList separators = {QStringLiteral(" - "), QStringLiteral(" \u2013 "),
        QStringLiteral(" \u2014 "), QStringLiteral(" | "), QStringLiteral(" \u00B7 ")};
    // Spaces and tabs only: a title that keeps a line break inside keeps it.
    const auto trimBlanks = [](QString text) {
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && (text[start] == u' ' || text[start] == u'\t'))
            ++start;
        while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
            --end;
        return text.mid(start, end - start);
    };

    QString result = title.trimmed();
    // The application's own name goes first because it is usually the outermost tail, and each
    // name is tried in a single pass. "Trip - ChatGPT - Google Chrome" in Google Chrome becomes
    // "Trip - ChatGPT" and then "Trip"; with the fixed order alone, ChatGPT would be tried too
    // early and stay.
    QStringList names = {appName};
    names += fixed;
    for (const QString& name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        for (const QString& separator : separators) {
            const QString tail = separator + name;
            // A separator must come before the name, so a window titled just "Slack" keeps its
            // title.
            if (result.endsWith(tail))
                result = trimBlanks(result.left(result.size() - tail.size()));
        }
    }
    return result;
}

bool ChatTargets::comesBefore(const Window& a, int aPosition, const Window& b, int bPosition)
{
    if (a.isChatApp != b.isChatApp)
        return a.isChatApp;
    const bool aTarnel = a.app.identifier == QLatin1String(ChatSender::tarnelID);
    const bool bTarnel = b.app.identifier == QLatin1String(ChatSender::tarnelID);
    if (aTarnel != bTarnel)
        return aTarnel;
    const QString aName = a.appName();
    const QString bName = b.appName();
    if (aName != bName)
        return aName < bName; // code points, case-sensitive, not the locale
    // The position settles ties between windows of equally named applications, which keeps the
    // order of the window list.
    return aPosition < bPosition;
}

std::vector<ChatTargets::Window> ChatTargets::open()
{
    using namespace chattargets_detail;
    ChatSender::World& w = ChatSender::world();
    const qint32 ownPID = qint32(QCoreApplication::applicationPid());

    std::vector<Window> kept;
    QSet<QString> seen;
    for (const ChatSender::WindowEntry& entry : w.windows()) {
        if (!entry.isNormal || entry.ownerPID == ownPID)
            continue;
        if (entry.bounds.width() <= minWidth || entry.bounds.height() <= minHeight)
            continue;
        // raise looks the window up by its number, and the owner is the application that gets
        // activated, so an entry needs both.
        if (entry.windowID == 0 || !entry.owner)
            continue;
        const App& app = *entry.owner;
        if (!ChatSender::canBeChat(app) || app.identifier == QLatin1String(ownIdentifier))
            continue;

        QString raw = entry.title;
        const QString name = localizedName(app);
        // An empty title, or one that only repeats the application's name, does not tell windows
        // apart. Only then is the accessibility tree searched for the title of the page.
        if (raw.isEmpty() || raw == name) {
            if (!(name.isEmpty() && !raw.isEmpty())) {
                if (const std::optional<QString> page = pageTitle(app, entry.bounds))
                    raw = *page;
            }
        }
        QString title = cleanTitle(raw, name);
        const bool chat = isChatApp(app.identifier);
        // Without a title a window is worth listing only if it belongs to a chat application.
        if (title.isEmpty() && !chat)
            continue;
        // Built before the substitute title is filled in. Two windows "Inbox" of process 812 share
        // the key "812:Inbox", and two untitled ones share "812:"; the first in the window list
        // stays.
        const QString key = QString::number(entry.ownerPID) + QLatin1Char(':') + title;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (title.isEmpty())
            title = name.isEmpty() ? QStringLiteral("Window") : name;
        kept.push_back(Window {app, title, entry.windowID, chat});
    }

    // Positions are written down before sorting, because the elements move while the comparison
    // still needs their first places.
    std::map<quint32, int> position;
    for (int i = 0; i < int(kept.size()); ++i)
        position.emplace(kept[size_t(i)].windowID, i);
    std::stable_sort(kept.begin(), kept.end(), [&](const Window& a, const Window& b) {
        return comesBefore(a, position[a.windowID], b, position[b.windowID]);
    });
    return kept;
}

std::optional<QString> ChatTargets::pageTitle(const App& app, const QRect& bounds)
{
    using namespace chattargets_detail;
    const std::optional<std::vector<ChatElementRef>> windows = ChatSender::world().appWindows(app);
    if (!windows)
        return std::nullopt;
    // The width is compared as well, so that another window with the same corner does not lend its
    // title. An only window is taken wherever it is.
    ChatElementRef window = windowAt(*windows, bounds, true);
    if (!window && windows->size() == 1)
        window = windows->front();
    if (!window)
        return std::nullopt;
    QString title;
    // The element found is not needed, since the callback stores the title itself. A web area
    // without a title answers false, and the walk goes on into its children.
    walk(window, titleBudget, titleDepth, [&](ChatElement& element) {
        if (element.text(ChatElement::Text::role) != ChatElement::webArea)
            return false;
        title = element.text(ChatElement::Text::title).value_or(QString());
        return !title.isEmpty();
    });
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

bool ChatTargets::focusChatBox(const Window& window)
{
    using namespace chattargets_detail;
    const ChatElementRef start = ChatSender::world().focusedWindow(window.app);
    if (!start)
        return false;
    // The first match in depth-first order wins, even if more boxes would qualify.
    const ChatElementRef box = walk(start, boxBudget, boxDepth, [](ChatElement& element) {
        return ChatSender::isMessageBox(element.text(ChatElement::Text::role),
            element.text(ChatElement::Text::subrole), ChatSender::words(element, false),
            element.hasEditableAncestor());
    });
    return box && box->setFocused();
}

void ChatTargets::send(const ChatSender::Files& files, const Window& window)
{
    // Raising another window now would pull the keyboard from under the send under way.
    if (ChatSender::refuseWhileSending(files))
        return;
    ChatSender::remember(window.app);
    ChatSender::world().activate(window.app);
    // A QCoro task starts at once and goes on after the returned object is dropped. Everything up
    // to the first sleep runs inside this call, the rest from the event loop.
    chattargets_detail::sendTask(files, window);
}

QMenu* ChatTargets::menu(std::function<void(const Window&)> onPick, QWidget* parent)
{
    // Without a parent the caller has to delete the menu.
    auto* menu = new QMenu(parent);
    const std::vector<Window> windows = open();
    if (windows.empty()) {
        menu->addAction(QStringLiteral("No open chat windows"))->setEnabled(false);
        return menu;
    }
    std::optional<qint32> lastApp;
    for (const Window& window : windows) {
        // Headers follow the process, not the name, so two processes with the same name get a
        // header each.
        if (lastApp != window.app.processID) {
            if (lastApp)
                menu->addSeparator();
            QAction* header = menu->addAction(window.appName());
            if (!window.app.iconName.isEmpty())
                header->setIcon(QIcon::fromTheme(window.app.iconName));
            header->setEnabled(false);
            lastApp = window.app.processID;
        }
        QAction* item = menu->addAction(QStringLiteral("    ") + window.title);
        item->setToolTip(
            QStringLiteral("Send to ") + window.title + QStringLiteral(" in ") + window.appName());
        // The callback and the window are captured by copy, because the local list is gone when an
        // item is triggered. With the menu as context, the connection ends when the menu does.
        QObject::connect(item, &QAction::triggered, menu, [onPick, window] {
            if (onPick)
                onPick(window);
        });
    }
    return menu;
}

} // namespace ombrel
