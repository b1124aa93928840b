#include "sending/ChatDesktop.h"

#include "platform/AccessibilityBus.h"
#include "platform/AppIdentity.h"
#include "platform/ProcessInfo.h"
#include "platform/X11Desktop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <map>
#include <utility>

namespace ombrel {

namespace chatdesktop_detail {

using Node = AccessibilityBus::Node;
using Limits = AccessibilityBus::Limits;

constexpr quint32 keysymV = 0x76;
constexpr quint32 keysymReturn = 0xff0d;
// Reads made while walking an element keep to this, each on its own.
constexpr int elementTimeoutMs = 250;
// Frames of a window as the window manager and as the program tell it may differ by a border.
constexpr int frameSlack = 4;
// How long a raised window may take to become the active one.
constexpr std::chrono::milliseconds raiseWait {300};

Limits limitsFor(int timeoutMs, int calls = 1)
{
    Limits limits;
    limits.perCall = std::chrono::milliseconds(timeoutMs);
    limits.deadline = AccessibilityBus::Clock::now() + std::chrono::milliseconds(timeoutMs) * calls;
    return limits;
}

bool nearlySame(const QRectF& a, const QRect& b)
{
    return std::abs(a.x() - b.x()) <= frameSlack && std::abs(a.y() - b.y()) <= frameSlack
        && std::abs(a.width() - b.width()) <= 2 * frameSlack
        && std::abs(a.height() - b.height()) <= 2 * frameSlack;
}

bool isOwn(qint64 processID)
{
    return processID == QCoreApplication::applicationPid();
}

// The application on the accessibility bus: by its process, else (a sandboxed program reports
// another process number inside its sandbox) the one whose name and one window's frame match
// the application's windows on screen.
// Where each application was found on the bus: finding it means asking about every program on
// the bus, and the sender reads the same application many times a second while it sends.
std::map<std::pair<qint64, qint64>, Node>& knownApps()
{
    static std::map<std::pair<qint64, qint64>, Node> known;
    return known;
}

// The application's place on the bus is forgotten when a read there failed: it may have
// reconnected under another name.
void forgetApp(const ChatSender::App& app)
{
    knownApps().erase({app.processID, app.startTime});
}

std::optional<Node> findApp(const ChatSender::App& app, const Limits& limits);

std::optional<Node> accessibleApp(const ChatSender::App& app, const Limits& limits)
{
    auto& known = knownApps();
    const auto key = std::make_pair(qint64(app.processID), app.startTime);
    if (auto found = known.find(key); found != known.end())
        return found->second;
    std::optional<Node> node = findApp(app, limits);
    if (node) {
        if (known.size() > 64)
            known.clear();
        known.emplace(key, *node);
    }
    return node;
}

std::optional<Node> findApp(const ChatSender::App& app, const Limits& limits)
{
    AccessibilityBus& bus = AccessibilityBus::current();
    if (auto byProcess = bus.application(app.processID, limits))
        return byProcess;
    if (limits.expired())
        return std::nullopt;
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return std::nullopt;
    std::vector<QRect> frames;
    for (const X11Desktop::Window& window : desktop->windows()) {
        if (window.processID == app.processID && window.isOnScreen)
            frames.push_back(window.frame);
    }
    if (frames.empty())
        return std::nullopt;
    const Node registry {QStringLiteral("org.a11y.atspi.Registry"),
        QStringLiteral("/org/a11y/atspi/accessible/root")};
    const auto apps = bus.children(registry, limits);
    if (!apps)
        return std::nullopt;
    for (const Node& candidate : *apps) {
        if (limits.expired())
            return std::nullopt;
        const QString name
            = bus.text(candidate, AccessibilityBus::Text::name, limits).value_or(QString());
        const bool named = !name.isEmpty()
            && (name.compare(app.name, Qt::CaseInsensitive) == 0
                || app.identifier.contains(name, Qt::CaseInsensitive));
        if (!named)
            continue;
        for (const Node& window : bus.children(candidate, limits).value_or(std::vector<Node> {})) {
            const auto frame = bus.frame(window, limits);
            for (const QRect& onScreen : frames) {
                if (frame && nearlySame(*frame, onScreen))
                    return candidate;
            }
        }
    }
    return std::nullopt;
}

// One element of another application, read through the accessibility bus with a short
// time-out for each read.
class AccessibleElement final : public ChatElement {
public:
    AccessibleElement(Node node, qint64 processID, int timeoutMs)
        : m_node(std::move(node))
        , m_processID(processID)
        , m_timeoutMs(timeoutMs)
    {
    }

    std::optional<QString> text(Text which) override
    {
        AccessibilityBus& bus = AccessibilityBus::current();
        const Limits limits = limitsFor(m_timeoutMs);
        switch (which) {
        case Text::role:
            return role();
        case Text::subrole:
            return isPassword() ? std::optional<QString>(ChatElement::secureTextField)
                                : std::nullopt;
        case Text::description:
            return bus.text(m_node, AccessibilityBus::Text::description, limits);
        case Text::title:
            return bus.text(m_node, AccessibilityBus::Text::name, limits);
        case Text::placeholder:
            return bus.text(m_node, AccessibilityBus::Text::placeholder, limits);
        case Text::help:
            return bus.text(m_node, AccessibilityBus::Text::help, limits);
        case Text::identifier:
            return bus.text(m_node, AccessibilityBus::Text::identifier, limits);
        }
        return std::nullopt;
    }

    bool hasEditableAncestor() override
    {
        AccessibilityBus& bus = AccessibilityBus::current();
        const Limits limits = limitsFor(m_timeoutMs, 2);
        std::optional<Node> node = m_node;
        for (int step = 0; node && step < 6 && !limits.expired(); ++step) {
            if (bus.hasState(*node, AccessibilityBus::State::editable, limits).value_or(false))
                return true;
            node = bus.parent(*node, limits);
        }
        return false;
    }

    ChatElementRef parent() override
    {
        const auto up = AccessibilityBus::current().parent(m_node, limitsFor(m_timeoutMs));
        if (!up)
            return nullptr;
        return std::make_shared<AccessibleElement>(*up, m_processID, m_timeoutMs);
    }

    std::vector<ChatElementRef> children() override
    {
        std::vector<ChatElementRef> found;
        const auto below = AccessibilityBus::current().children(m_node, limitsFor(m_timeoutMs));
        for (const Node& child : below.value_or(std::vector<Node> {}))
            found.push_back(std::make_shared<AccessibleElement>(child, m_processID, m_timeoutMs));
        return found;
    }

    std::optional<qint64> characterCount() override
    {
        const auto content = AccessibilityBus::current().text(
            m_node, AccessibilityBus::Text::content, limitsFor(m_timeoutMs));
        return content ? std::optional<qint64>(content->size()) : std::nullopt;
    }

    std::optional<QRectF> frame() override
    {
        return AccessibilityBus::current().frame(m_node, limitsFor(m_timeoutMs));
    }

    bool setFocused() override
    {
        return AccessibilityBus::current().grabFocus(m_node, limitsFor(m_timeoutMs));
    }

    bool raise() override
    {
        // The window manager raises windows: the one of this application at this element's
        // frame.
        const auto at = frame();
        X11Desktop* desktop = X11Desktop::instance();
        if (!at || !desktop)
            return false;
        for (const X11Desktop::Window& window : desktop->windows()) {
            if (window.processID == m_processID && nearlySame(*at, window.frame))
                return desktop->activate(window.id);
        }
        return false;
    }

private:
    QString rawRole()
    {
        if (!m_role)
            m_role = AccessibilityBus::current().role(m_node, limitsFor(m_timeoutMs));
        return m_role->value_or(QString());
    }

    // Toolkits that do not give password fields a role of their own (Qt before 6.5 calls them
    // plain "text") still name them: a single-line field called a password counts as one.
    bool isPassword()
    {
        const QString raw = rawRole();
        if (raw == QLatin1String("password text"))
            return true;
        if (raw != QLatin1String("text") && raw != QLatin1String("entry"))
            return false;
        AccessibilityBus& bus = AccessibilityBus::current();
        const Limits limits = limitsFor(m_timeoutMs);
        if (bus.hasState(m_node, AccessibilityBus::State::multiLine, limits).value_or(false))
            return false;
        for (const auto which :
            {AccessibilityBus::Text::name, AccessibilityBus::Text::description}) {
            const QString words = bus.text(m_node, which, limits).value_or(QString()).toLower();
            for (const char* telling : {"password", "passphrase", "passcode"}) {
                if (words.contains(QLatin1String(telling)))
                    return true;
            }
        }
        return false;
    }

    // The accessibility bus's role names, in the names the sender's rules use.
    std::optional<QString> role()
    {
        const QString raw = rawRole();
        if (raw.isEmpty())
            return std::nullopt;
        if (raw == QLatin1String("password text"))
            return ChatElement::textField;
        if (raw == QLatin1String("terminal"))
            return ChatElement::terminal;
        if (raw == QLatin1String("text") || raw == QLatin1String("entry")
            || raw == QLatin1String("paragraph")) {
            const bool multi
                = AccessibilityBus::current()
                      .hasState(m_node, AccessibilityBus::State::multiLine, limitsFor(m_timeoutMs))
                      .value_or(false);
            return multi ? ChatElement::textArea : ChatElement::textField;
        }
        if (raw == QLatin1String("combo box"))
            return ChatElement::comboBox;
        if (raw == QLatin1String("document web"))
            return ChatElement::webArea;
        if (raw == QLatin1String("push button") || raw == QLatin1String("button"))
            return ChatElement::button;
        if (raw == QLatin1String("frame") || raw == QLatin1String("window")
            || raw == QLatin1String("dialog"))
            return ChatElement::window;
        return raw;
    }

    Node m_node;
    qint64 m_processID = 0;
    int m_timeoutMs = elementTimeoutMs;
    std::optional<std::optional<QString>> m_role;
};

ChatElementRef element(const Node& node, const ChatSender::App& app, int timeoutMs)
{
    return std::make_shared<AccessibleElement>(node, app.processID, timeoutMs);
}

} // namespace chatdesktop_detail

bool ChatDesktop::isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool ChatDesktop::isTrusted()
{
    if (isWaylandSession() || !X11Desktop::instance())
        return false;
    return AccessibilityBus::current().isEnabled();
}

std::optional<ChatSender::App> ChatDesktop::appOf(quint32 windowID)
{
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return std::nullopt;
    const std::optional<X11Desktop::Window> window = desktop->window(windowID);
    if (!window || window->processID <= 0)
        return std::nullopt;
    const qint64 pid = window->processID;
    App app;
    app.processID = qint32(pid);
    app.startTime = ProcessInfo::startTime(pid).value_or(0);
    app.isRegular = window->isNormal;
    // The front application is asked for every few milliseconds while sending: what the
    // process table says of one process is read once.
    static std::map<std::pair<qint64, qint64>, std::pair<QString, QString>> known;
    const auto key = std::make_pair(pid, app.startTime);
    auto found = known.find(key);
    if (found == known.end()) {
        if (known.size() > 64)
            known.clear();
        const QString identifier = AppIdentity::canonical(ProcessInfo::flatpakID(pid),
            ProcessInfo::desktopID(pid), window->windowClass, window->instance);
        const QString name = AppIdentity::chatAppName(identifier)
                                 .value_or(window->windowClass.isEmpty() ? ProcessInfo::command(pid)
                                                                         : window->windowClass);
        found = known.emplace(key, std::make_pair(identifier, name)).first;
    }
    app.identifier = found->second.first;
    app.name = found->second.second;
    return app;
}

std::optional<ChatSender::App> ChatDesktop::frontmost()
{
    X11Desktop* desktop = X11Desktop::instance();
    return desktop ? appOf(desktop->activeWindow()) : std::nullopt;
}

bool ChatDesktop::isRunning(const App& app)
{
    const std::optional<qint64> started = ProcessInfo::startTime(app.processID);
    return started && (app.startTime == 0 || *started == app.startTime);
}

bool ChatDesktop::activate(const App& app)
{
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return false;
    for (const X11Desktop::Window& window : desktop->windows()) {
        if (window.processID == app.processID && window.isNormal)
            return desktop->activate(window.id);
    }
    return false;
}

bool ChatDesktop::press(quint16 keyCode, quint64 flags, const App& app)
{
    using namespace chatdesktop_detail;
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return false;
    quint32 keysym = 0;
    if (keyCode == ChatSender::keyV)
        keysym = keysymV;
    else if (keyCode == ChatSender::keyReturn)
        keysym = keysymReturn;
    if (keysym == 0)
        return false;
    // Keys go to whatever has the keyboard: never to anything but the application asked for.
    const std::optional<App> front = appOf(desktop->activeWindow());
    if (!front || !front->sameProcess(app))
        return false;
    Qt::KeyboardModifiers modifiers;
    if (flags & ChatSender::commandFlag)
        modifiers |= Qt::ControlModifier;
    return desktop->pressKey(keysym, modifiers);
}

std::vector<ChatSender::WindowEntry> ChatDesktop::windows()
{
    std::vector<ChatSender::WindowEntry> found;
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return found;
    for (const X11Desktop::Window& window : desktop->windows()) {
        if (chatdesktop_detail::isOwn(window.processID))
            continue;
        ChatSender::WindowEntry entry;
        entry.windowID = window.id;
        entry.ownerPID = qint32(window.processID);
        entry.owner = appOf(window.id);
        entry.title = window.title;
        entry.bounds = window.frame;
        entry.isNormal = window.isNormal;
        entry.isOnScreen = window.isOnScreen;
        found.push_back(std::move(entry));
    }
    return found;
}

bool ChatDesktop::raiseWindow(const ChatSender::WindowEntry& window)
{
    using namespace chatdesktop_detail;
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop || !desktop->window(window.windowID) || !desktop->activate(window.windowID))
        return false;
    // The window manager raises it in its own time; the message box is looked for only in the
    // window that is up, so wait (briefly) until it is.
    const auto deadline = std::chrono::steady_clock::now() + raiseWait;
    while (desktop->activeWindow() != window.windowID) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(10);
    }
    return true;
}

ChatSender::Focus ChatDesktop::focusedElement(const App& app, int timeoutMs)
{
    using namespace chatdesktop_detail;
    ChatSender::Focus focus;
    // The whole reading keeps to a few time-outs, however many objects it asks.
    const Limits limits = limitsFor(timeoutMs, 2);
    AccessibilityBus& bus = AccessibilityBus::current();
    const std::optional<Node> root = accessibleApp(app, limits);
    if (!root)
        return focus;
    if (!bus.activeWindow(*root, limits)) {
        forgetApp(app);
        return focus;
    }
    // The program's own report of its focus spares searching its window, which in a large
    // program may take long or miss the control; a stale report is checked and passed over.
    bus.followFocus();
    std::optional<Node> control = bus.reportedFocus(root->service);
    if (control
        && !bus.hasState(*control, AccessibilityBus::State::focused, limits).value_or(false))
        control.reset();
    if (!control && !limits.expired())
        control = bus.focusedControl(*root, limits);
    if (control) {
        focus.status = ChatSender::Focus::Status::found;
        focus.element = element(*control, app, timeoutMs);
    } else if (!limits.expired()) {
        focus.status = ChatSender::Focus::Status::none;
    }
    return focus;
}

std::optional<std::vector<ChatElementRef>> ChatDesktop::appWindows(const App& app)
{
    using namespace chatdesktop_detail;
    const Limits limits = limitsFor(elementTimeoutMs, 2);
    const std::optional<Node> root = accessibleApp(app, limits);
    if (!root)
        return std::nullopt;
    const auto windows = AccessibilityBus::current().children(*root, limits);
    if (!windows)
        return std::nullopt;
    std::vector<ChatElementRef> found;
    for (const Node& window : *windows)
        found.push_back(element(window, app, elementTimeoutMs));
    return found;
}

ChatElementRef ChatDesktop::focusedWindow(const App& app)
{
    using namespace chatdesktop_detail;
    const Limits limits = limitsFor(elementTimeoutMs, 2);
    const std::optional<Node> root = accessibleApp(app, limits);
    if (!root)
        return nullptr;
    const auto window = AccessibilityBus::current().activeWindow(*root, limits);
    return window ? element(*window, app, elementTimeoutMs) : nullptr;
}

ChatSender::StopWatching ChatDesktop::watchFront(
    std::function<void(const std::optional<App>&)> onActivate)
{
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return [] {};
    return desktop->watchActive([onActivate = std::move(onActivate)] {
        // Programs report their focus only to a listener: listening from the first switch of
        // applications on means the chat's focus is known by the time the user sends.
        static bool following = false;
        if (!following && isTrusted()) {
            AccessibilityBus::current().followFocus();
            following = true;
        }
        onActivate(frontmost());
    });
}

ChatSender::StopWatching ChatDesktop::watchClicks(std::function<void()> onClick)
{
    X11Desktop* desktop = X11Desktop::instance();
    return desktop ? desktop->watchClicks(std::move(onClick)) : ChatSender::StopWatching([] {});
}

ChatSender::StopWatching ChatDesktop::watchDesktops(std::function<void()> onChange)
{
    X11Desktop* desktop = X11Desktop::instance();
    return desktop ? desktop->watchCurrentDesktop(std::move(onChange))
                   : ChatSender::StopWatching([] {});
}

} // namespace ombrel
