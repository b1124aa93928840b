/*
 * Finds the addresses of web pages showing on screen by reading browser windows through the
 * accessibility bus. The on-screen window list says whose window lies where, identifierOf turns a
 * process into an application identifier, and addressOf finds the matching window in the
 * accessibility tree and walks it breadth first. What the walk reads passes through cleanAddress,
 * which drops text that is no web address. pageAddresses does this for the windows inside a
 * capture, pageAddress for one process, and askedAddress runs pageAddress on a worker thread.
 * These three give nothing while PageAddress::isOn() is false.
 */
#include "reading/AccessibilityReader.h"

#include "platform/AccessibilityBus.h"
#include "platform/AppIdentity.h"
#include "platform/ScreenSource.h"
#include "reading/PageAddress.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

namespace ombrel {

namespace pageaddress_detail {

using Bus = AccessibilityBus;
using namespace std::chrono_literals;

// Words that mark a browser's address field, and a built-in browser's.
const QStringList browserFieldWords {QStringLiteral("address"), QStringLiteral("url"),
    QStringLiteral("location"), QStringLiteral("search or enter"),
    QStringLiteral("search or type")};
// Both lists are searched for inside lower-cased labels, so an entry must be lower case or it will
// never match.
const QStringList builtInFieldWords {
    QStringLiteral("page url"), QStringLiteral("address"), QStringLiteral("type a url")};

// A walk ends at whichever comes first: this many nodes, searchTime, or the caller's own deadline.
// It then returns the fallback it has found so far, if there is one.
constexpr int searchNodes = 2500;
constexpr int builtInSearchNodes = 12000;
constexpr auto searchTime = 800ms;
// How far a window's accessibility frame may be from its frame on screen and still be it.
constexpr double frameSlack = 6;

// Another program's window on screen, in global points.
struct Window {
    qint64 processID = 0;
    QString appClass;
    QRectF bounds;
    int layer = 0;
};

// The on-screen windows, front to back. The window list counts root-window pixels; the
// accessibility interface and capture sources count points.
std::vector<Window> windowsFrontToBack()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With a ratio of 2, a frame at (200, 100) sized 1600 x 1200 becomes (100, 50) sized 800 x
    // 600. Without a screen the frames stay as they are.
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const std::vector<ScreenSource::Window> listed = ScreenSource::current().windows();
    std::vector<Window> windows;
    windows.reserve(listed.size());
    // The source lists the rearmost window first, so it is read backwards. frontBrowser and
    // pageAddresses both depend on the front window coming first.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        if (!it->onScreen)
            continue;
        const QRectF frame(it->frame);
        windows.push_back({it->ownerPID, it->appClass,
            QRectF(frame.topLeft() / scale, frame.size() / scale), it->layer});
    }
    return windows;
}

bool isOurs(qint64 processID)
{
    // A process ID of 0 or less means the owner is unknown, and such a window is not taken for one
    // of ours.
    return processID > 0 && processID == QCoreApplication::applicationPid();
}

// A window that may show a page: a normal window of another program, large enough.
bool isConsidered(const Window& window)
{
    // The sizes are in points and the comparison is strict, so a window exactly 200 wide is left
    // out. In pageAddresses a window refused here doesn't count as covering those behind it
    // either.
    return window.layer == 0 && !isOurs(window.processID) && window.bounds.width() > 200
        && window.bounds.height() > 150;
}

bool isPageApp(const QString& identifier)
{
    return AccessibilityReader::browsers().contains(identifier)
        || AccessibilityReader::builtInBrowsers().contains(identifier);
}

// The identifier of a process: by the class of its window, else by its executable's file name
// or its command name (a browser's window class can be its profile's). Reads /proc.
std::optional<QString> identifierOf(qint64 processID, const QString& appClass)
{
    // The names are tried in this order, and the first that gives a known browser wins. Otherwise
    // the identifier of the first non-empty name is returned, so a result need not be a browser.
    // Only when every name is empty is there no result.
    QStringList names {appClass};
    if (processID > 0) {
        const QString proc = QStringLiteral("/proc/%1/").arg(processID);
        // If the link can't be read the name comes out empty, and the loop below skips it.
        names << QFileInfo(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget()).fileName();
        QFile comm(proc + QStringLiteral("comm"));
        // The kernel ends this file with a newline, which has to go before the name is looked up.
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    std::optional<QString> first;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const QString identifier = AppIdentity::canonical({}, {}, name, {});
        if (isPageApp(identifier))
            return identifier;
        if (!first)
            first = identifier;
    }
    return first;
}

// The identifier of a process, by the class of its windows when it has some on screen.
std::optional<QString> identifierOf(qint64 processID)
{
    // The frontmost window that has a class decides. A process with none on screen is named from
    // /proc alone.
    for (const Window& window : windowsFrontToBack()) {
        if (window.processID == processID && !window.appClass.isEmpty())
            return identifierOf(processID, window.appClass);
    }
    return identifierOf(processID, QString());
}

bool isBrowser(const std::optional<QString>& identifier)
{
    return identifier && isPageApp(*identifier);
}

double area(const QRectF& rect)
{
    // Rectangles that don't overlap intersect to an empty one, which counts as 0 here.
    return rect.isEmpty() ? 0 : rect.width() * rect.height();
}

bool isTextField(const std::optional<QString>& role)
{
    return role
        && (*role == QLatin1String("text") || *role == QLatin1String("entry")
            || *role == QLatin1String("combo box"));
}

bool isWebArea(const std::optional<QString>& role)
{
    return role && *role == QLatin1String("document web");
}

// The node's label texts, joined with spaces and lower-cased.
QString labels(Bus& bus, const Bus::Node& node, std::initializer_list<Bus::Text> sources,
    const Bus::Limits& limits)
{
    // Texts the node lacks are skipped. A node without any gives an empty string, in which no
    // field word is found.
    QStringList texts;
    for (Bus::Text source : sources) {
        if (auto text = bus.text(node, source, limits))
            texts << *text;
    }
    return texts.join(QLatin1Char(' ')).toLower();
}

bool holdsAny(const QString& text, const QStringList& words)
{
    return std::any_of(
        words.begin(), words.end(), [&](const QString& w) { return text.contains(w); });
}

std::optional<QString> cleaned(const std::optional<QString>& text)
{
    return text ? AccessibilityReader::cleanAddress(*text) : std::nullopt;
}

// The window of the application to read: the one whose frame matches `windowFrame`, or without
// one the active window, else the first one showing.
std::optional<Bus::Node> pickWindow(
    Bus& bus, const Bus::Node& app, std::optional<QRectF> windowFrame, const Bus::Limits& limits)
{
    // Without a frame the choice is left to the bus.
    if (!windowFrame)
        return bus.activeWindow(app, limits);
    const auto windows = bus.children(app, limits);
    if (!windows)
        return std::nullopt;
    for (const Bus::Node& window : *windows) {
        const auto frame = bus.frame(window, limits);
        // All four values must agree, each by less than frameSlack: a left edge at 105 matches one
        // at 100, but 106 doesn't. Both frames must be in points, which is why windowsFrontToBack
        // converts its pixels.
        if (frame && std::abs(frame->x() - windowFrame->x()) < frameSlack
            && std::abs(frame->y() - windowFrame->y()) < frameSlack
            && std::abs(frame->width() - windowFrame->width()) < frameSlack
            && std::abs(frame->height() - windowFrame->height()) < frameSlack)
            return window;
    }
    return std::nullopt;
}

// A built-in browser's page: its address field wins, then a web area's address; pages of the
// application's own service are passed over.
std::optional<QString> builtInAddress(
    Bus& bus, const Bus::Node& window, const QSet<QString>& ownHosts, Bus::Limits limits)
{
    using T = Bus::Text;
    // An earlier deadline set by the caller stays in force. The limits are a copy, so the caller's
    // own are not shortened.
    limits.deadline = std::min(limits.deadline, Bus::Clock::now() + searchTime);
    // The first usable web area address. It is held back until the walk ends, because an address
    // field found later still wins.
    std::optional<QString> fallback;
    std::deque<Bus::Node> queue {window};
    int visited = 0;
    while (!queue.empty() && visited < builtInSearchNodes && !limits.expired()) {
        const Bus::Node node = queue.front();
        queue.pop_front();
        ++visited;
        const auto role = bus.role(node, limits);
        // A field whose text is no address, or is one of the application's own pages, doesn't end
        // the search; the walk goes on to its children and the rest of the queue.
        if (isTextField(role)
            && holdsAny(labels(bus, node, {T::description, T::name, T::placeholder}, limits),
                builtInFieldWords)) {
            const auto address = cleaned(bus.text(node, T::content, limits));
            if (address && !AccessibilityReader::isOwn(*address, ownHosts))
                return address;
        }
        if (!fallback && isWebArea(role)) {
            const auto address = cleaned(bus.text(node, T::documentAddress, limits));
            if (address && !AccessibilityReader::isOwn(*address, ownHosts))
                fallback = address;
        }
        // Adding children at the back visits the tree level by level, so nodes near the window
        // come before those deep inside a page. The content of web areas is walked too, unlike in
        // browserAddress.
        if (auto children = bus.children(node, limits))
            queue.insert(queue.end(), children->begin(), children->end());
    }
    return fallback;
}

// A browser window's page: a web area's address wins over the address field's.
std::optional<QString> browserAddress(Bus& bus, const Bus::Node& window, Bus::Limits limits)
{
    using T = Bus::Text;
    // When the window itself carries the document's address, no walk is needed.
    if (auto address = cleaned(bus.text(window, T::documentAddress, limits)))
        return address;
    limits.deadline = std::min(limits.deadline, Bus::Clock::now() + searchTime);
    std::optional<QString> fallback;
    std::deque<Bus::Node> queue {window};
    int visited = 0;
    while (!queue.empty() && visited < searchNodes && !limits.expired()) {
        const Bus::Node node = queue.front();
        queue.pop_front();
        ++visited;
        const auto role = bus.role(node, limits);
        if (isWebArea(role)) {
            if (auto address = cleaned(bus.text(node, T::documentAddress, limits)))
                return address;
            // A web area without a usable address is not entered. Otherwise a form field in the
            // page labelled "address" could be mistaken for the browser's own.
            continue;
        }
        // Once a fallback is held, no more labels are read. If the field holds something that is
        // no address, such as search words, the fallback stays empty and later fields still get
        // their turn.
        if (!fallback && isTextField(role)
            && holdsAny(
                labels(bus, node, {T::description, T::name, T::identifier, T::placeholder}, limits),
                browserFieldWords))
            fallback = cleaned(bus.text(node, T::content, limits));
        if (auto children = bus.children(node, limits))
            queue.insert(queue.end(), children->begin(), children->end());
    }
    return fallback;
}

// Checks the identifier and the bus first, so nothing is asked of a program that is not a known
// browser. An application or window that can't be found gives no address.
std::optional<QString> addressOf(
    qint32 processID, const std::optional<QString>& identifier, std::optional<QRectF> windowFrame)
{
    Bus& bus = AccessibilityBus::current();
    if (!isBrowser(identifier) || !bus.isEnabled())
        return std::nullopt;
    Bus::Limits limits;
    limits.perCall = std::chrono::milliseconds(AccessibilityReader::callMilliseconds);
    const auto app = bus.application(processID, limits);
    if (!app)
        return std::nullopt;
    const auto window = pickWindow(bus, *app, windowFrame, limits);
    if (!window)
        return std::nullopt;
    // The entry does two jobs: its presence selects the built-in walk, and its value is the set of
    // hosts that walk must pass over.
    const auto builtIn = AccessibilityReader::builtInBrowsers().constFind(*identifier);
    if (builtIn != AccessibilityReader::builtInBrowsers().constEnd())
        return builtInAddress(bus, *window, *builtIn, limits);
    return browserAddress(bus, *window, limits);
}

// The address of the page in the browser's focused window.
std::optional<QString> focusedWindowAddress(qint32 processID)
{
    // No frame is given, so pickWindow takes the active window.
    return AccessibilityReader::pageAddress(processID);
}

} // namespace pageaddress_detail

// isPageApp looks for exact matches, so an entry must be spelled just as AppIdentity::canonical
// returns it.
const QSet<QString>& AccessibilityReader::browsers()
{
    static const QSet<QString> identifiers {
        QStringLiteral("com.apple.Safari"),
        QStringLiteral("com.apple.SafariTechnologyPreview"),
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.google.Chrome.canary"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.vivaldi.Vivaldi"),
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("com.kagi.kagimacOS"),
        QStringLiteral("app.zen-browser.zen"),
        QStringLiteral("org.chromium.Chromium"),
    };
    return identifiers;
}

// Maps an application's identifier to the hosts of its own service. isOwn also covers their
// subdomains, so one entry per domain is enough.
const QHash<QString, QSet<QString>>& AccessibilityReader::builtInBrowsers()
{
    static const QHash<QString, QSet<QString>> apps {
        {QStringLiteral("com.tinyspeck.slackmacgap"),
            {QStringLiteral("slack.com"), QStringLiteral("slack-edge.com")}},
    };
    return apps;
}

// Prefers the process the source belongs to, and falls back on the window lying in front over the
// source's frame.
std::optional<qint32> AccessibilityReader::browserProcess(const Source& source)
{
    if (pageaddress_detail::isBrowser(pageaddress_detail::identifierOf(source.processID)))
        return source.processID;
    return frontBrowser(source.screenFrame);
}

std::optional<qint32> AccessibilityReader::frontBrowser(QRectF rect)
{
    using namespace pageaddress_detail;
    const double rectArea = area(rect);
    for (const Window& window : windowsFrontToBack()) {
        // A window must cover more than 15% of the rectangle to count: for 1000 x 800 that is more
        // than 120,000 square points. An empty rectangle matches no window.
        if (!isConsidered(window) || area(window.bounds.intersected(rect)) <= 0.15 * rectArea)
            continue;
        if (isBrowser(identifierOf(window.processID, window.appClass)))
            return qint32(window.processID);
        // The first window that covers enough settles the matter. If it is no browser the answer
        // is none, even when a browser lies behind it.
        return std::nullopt;
    }
    return std::nullopt;
}

QStringList AccessibilityReader::pageAddresses(const Source& source)
{
    using namespace pageaddress_detail;
    if (!PageAddress::isOn() || !AccessibilityBus::current().isEnabled())
        return {};
    QStringList addresses;
    // The bounds of the considered windows already passed, all of which lie in front of the
    // current one.
    std::vector<QRectF> inFront;
    const double screenArea = area(source.screenFrame);
    for (const Window& window : windowsFrontToBack()) {
        if (!isConsidered(window))
            continue;
        const QRectF visible = window.bounds.intersected(source.screenFrame);
        // A window is hidden only when a single window in front contains its whole visible part.
        // Two windows that cover it between them don't hide it.
        const bool hidden = std::any_of(inFront.begin(), inFront.end(),
            [&](const QRectF& front) { return front.contains(visible); });
        // On a 1920 x 1080 frame the visible part must exceed 165,888 square points. Both tests
        // come before the reads from /proc and the bus, which cost far more.
        if (area(visible) > 0.08 * screenArea && !hidden) {
            const auto identifier = identifierOf(window.processID, window.appClass);
            if (isBrowser(identifier)) {
                const auto address = addressOf(qint32(window.processID), identifier, window.bounds);
                // Two windows on the same page give one entry, at the place of the front one.
                if (address && !addresses.contains(*address))
                    addresses << *address;
            }
        }
        // Windows that are no browser, or show too little, cover others as well, so this stays
        // outside the test above.
        inFront.push_back(window.bounds);
    }
    return addresses;
}

std::optional<QString> AccessibilityReader::pageAddress(
    qint32 processID, std::optional<QRectF> windowFrame)
{
    using namespace pageaddress_detail;
    if (!PageAddress::isOn())
        return std::nullopt;
    return addressOf(processID, identifierOf(processID), windowFrame);
}

QCoro::Task<std::optional<QString>> AccessibilityReader::askedAddress(qint32 processID)
{
    if (!PageAddress::isOn())
        co_return std::nullopt;
    // The walk waits on other programs, so it runs on a pool thread while the calling coroutine is
    // suspended.
    co_return co_await QtConcurrent::run(pageaddress_detail::focusedWindowAddress, processID);
}

std::optional<QString> AccessibilityReader::cleanAddress(const QString& text)
{
    QString address = text.trimmed();
    // Whitespace inside the text means search words, not an address: "weather in oslo" is refused.
    if (address.isEmpty()
        || std::any_of(address.begin(), address.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    if (!address.contains(QLatin1String("://"))) {
        const QString host = address.split(QLatin1Char('/'), Qt::SkipEmptyParts).value(0);
        const bool looksLikeHost
            = host.contains(QLatin1Char('.')) || host.startsWith(QLatin1String("localhost:"));
        if (!looksLikeHost || host.startsWith(QLatin1Char('.')))
            return std::nullopt;
        address.prepend(QLatin1String("https://"));
    }
    // Strict mode makes a malformed address invalid instead of repairing it.
    QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return std::nullopt;
    // A fragment such as "#section" only marks a place in the page and is cut. One with a slash,
    // such as "#/inbox/3", often names the page itself in a web application and is kept.
    if (url.hasFragment() && !url.fragment().contains(QLatin1Char('/')))
        url.setFragment(QString());
    // A link's user name and password never go into a picture.
    url.setUserInfo(QString());
    return url.toString(QUrl::FullyEncoded);
}

bool AccessibilityReader::isOwn(const QString& address, const QSet<QString>& hosts)
{
    const QString host = QUrl(address).host().toLower();
    if (host.isEmpty())
        return false;
    // The added dot keeps the match at a label boundary: "app.slack.com" belongs to "slack.com",
    // but "notslack.com" doesn't.
    return std::any_of(hosts.begin(), hosts.end(),
        [&](const QString& own) { return host == own || host.endsWith(QLatin1Char('.') + own); });
}

} // namespace ombrel
