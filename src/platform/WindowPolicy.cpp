#include "platform/WindowPolicy.h"

#include "platform/X11Desktop.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

namespace ombrel {

namespace {

constexpr quint32 allDesktopsValue = 0xFFFFFFFF;

// EWMH requests go to the root window through the application's own X connection; on any
// other platform every call below does nothing.
class X11 {
public:
    static X11* shared()
    {
        static X11 instance;
        return instance.m_connection ? &instance : nullptr;
    }

    void setDesktopBeforeMap(xcb_window_t window)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_desktop,
            XCB_ATOM_CARDINAL, 32, 1, &allDesktopsValue);
    }

    // Qt merges the atoms already on an unmapped window with its own when it maps it.
    void addStatesBeforeMap(xcb_window_t window, std::initializer_list<xcb_atom_t> states)
    {
        std::vector<xcb_atom_t> atoms;
        auto cookie = xcb_get_property(m_connection, 0, window, m_state, XCB_ATOM_ATOM, 0, 64);
        if (auto* reply = xcb_get_property_reply(m_connection, cookie, nullptr)) {
            if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
                auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
                atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
            }
            free(reply);
        }
        for (xcb_atom_t state : states) {
            if (std::find(atoms.begin(), atoms.end(), state) == atoms.end())
                atoms.push_back(state);
        }
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_state, XCB_ATOM_ATOM, 32,
            quint32(atoms.size()), atoms.data());
    }

    void sendDesktop(xcb_window_t window)
    {
        sendToRoot(window, m_desktop, {allDesktopsValue, 1, 0, 0, 0});
    }

    void sendState(xcb_window_t window, bool add, xcb_atom_t first, xcb_atom_t second = 0)
    {
        sendToRoot(window, m_state, {add ? 1u : 0u, first, second, 1, 0});
    }

    void flush() { xcb_flush(m_connection); }

    // Waits until the server has carried out every request sent so far (a round trip), and
    // reads nothing else: no event of the program is handled meanwhile.
    void sync()
    {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_atom_t sticky() const { return m_sticky; }
    xcb_atom_t above() const { return m_above; }

private:
    X11()
    {
        auto* app
            = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!app || !app->connection())
            return;
        m_connection = app->connection();
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_desktop = intern("_NET_WM_DESKTOP");
        m_state = intern("_NET_WM_STATE");
        m_sticky = intern("_NET_WM_STATE_STICKY");
        m_above = intern("_NET_WM_STATE_ABOVE");
    }

    xcb_atom_t intern(const char* name)
    {
        auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name);
        xcb_atom_t atom = XCB_ATOM_NONE;
        if (auto* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr)) {
            atom = reply->atom;
            free(reply);
        }
        return atom;
    }

    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(m_connection, 0, m_root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&event));
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_desktop = XCB_ATOM_NONE;
    xcb_atom_t m_state = XCB_ATOM_NONE;
    xcb_atom_t m_sticky = XCB_ATOM_NONE;
    xcb_atom_t m_above = XCB_ATOM_NONE;
};

Qt::WindowFlags flagsFor(Qt::WindowFlags flags, const WindowPolicy::Options& options)
{
    flags.setFlag(Qt::WindowStaysOnTopHint, options.level > 0);
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, options.nonActivating);
    flags.setFlag(Qt::WindowTransparentForInput, options.clickThrough);
    return flags;
}

class Keeper : public QObject {
public:
    struct Entry {
        QPointer<QWidget> window;
        WindowPolicy::Options options;
        quint64 raised = 0;
    };

    static Keeper& shared()
    {
        static Keeper* instance = new Keeper(qApp);
        return *instance;
    }

    Entry* find(const QWidget* window)
    {
        prune();
        for (Entry& entry : m_entries) {
            if (entry.window == window)
                return &entry;
        }
        return nullptr;
    }

    Entry& add(QWidget* window, const WindowPolicy::Options& options)
    {
        if (Entry* entry = find(window)) {
            entry->options = options;
            return *entry;
        }
        window->installEventFilter(this);
        m_entries.push_back({window, options, ++m_serial});
        return m_entries.back();
    }

    void markRaised(QWidget* window)
    {
        if (Entry* entry = find(window))
            entry->raised = ++m_serial;
    }

    QList<QWidget*> order()
    {
        prune();
        std::vector<Entry> visible;
        for (const Entry& entry : m_entries) {
            // A widget once its own window and now inside another keeps its entry for when it is
            // a window again.
            if (entry.window->isWindow() && entry.window->isVisible() && entry.options.level > 0)
                visible.push_back(entry);
        }
        std::stable_sort(visible.begin(), visible.end(), [](const Entry& a, const Entry& b) {
            return a.options.level != b.options.level ? a.options.level < b.options.level
                                                      : a.raised < b.raised;
        });
        QList<QWidget*> windows;
        for (const Entry& entry : visible)
            windows << entry.window.data();
        return windows;
    }

    // Raises our leveled windows lowest level first, so the highest ends on top. Queued so
    // that a window just shown is mapped before it is stacked.
    void scheduleRestack()
    {
        if (m_restackPending)
            return;
        m_restackPending = true;
        QTimer::singleShot(0, this, [this] {
            m_restackPending = false;
            for (QWidget* window : order())
                window->raise();
        });
    }

    static void applyNative(QWidget* window, const WindowPolicy::Options& options, bool mapped)
    {
        X11* x11 = X11::shared();
        if (!x11 || !window->windowHandle())
            return;
        const auto id = xcb_window_t(window->winId());
        if (!mapped) {
            if (options.allDesktops) {
                x11->setDesktopBeforeMap(id);
                x11->addStatesBeforeMap(id, {x11->sticky()});
            }
        } else {
            if (options.allDesktops) {
                x11->sendDesktop(id);
                x11->sendState(id, true, x11->sticky());
            }
            x11->sendState(id, options.level > 0, x11->above());
        }
        x11->flush();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            if (Entry* entry = find(window); entry && window->isWindow()) {
                // The show event comes before the window is mapped: the window manager
                // reads these properties when it maps it.
                applyNative(window, entry->options, false);
                entry->raised = ++m_serial;
                scheduleRestack();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    void prune()
    {
        std::erase_if(m_entries, [](const Entry& entry) { return entry.window.isNull(); });
    }

    std::vector<Entry> m_entries;
    quint64 m_serial = 0;
    bool m_restackPending = false;
};

// Changes flags of a window that may be visible without hiding it, keeping the widget's
// own record of its flags in step.
void changeFlagsInPlace(QWidget* window, Qt::WindowFlags flags)
{
    if (flags == window->windowFlags())
        return;
    if (!window->windowHandle() || !window->isVisible()) {
        window->setWindowFlags(flags);
        return;
    }
    window->overrideWindowFlags(flags);
    window->windowHandle()->setFlags(flags);
}

} // namespace

void WindowPolicy::apply(QWidget* window, const Options& options)
{
    if (!window)
        return;
    const Options before = WindowPolicy::options(window);
    Keeper::shared().add(window, options);
    Qt::WindowFlags flags = flagsFor(window->windowFlags(), options);
    if (window->isVisible()) {
        changeFlagsInPlace(window, flags);
        Keeper::applyNative(window, options, true);
        Keeper::shared().scheduleRestack();
    } else {
        // A window manager frames its windows, and the frame would still catch the clicks that
        // the window lets through; a click-through window therefore goes unframed.
        if (options.clickThrough)
            flags |= Qt::X11BypassWindowManagerHint;
        else if (before.clickThrough)
            flags &= ~Qt::X11BypassWindowManagerHint;
        if (flags != window->windowFlags())
            window->setWindowFlags(flags);
    }
    window->setAttribute(Qt::WA_ShowWithoutActivating, options.nonActivating);
}

WindowPolicy::Options WindowPolicy::options(const QWidget* window)
{
    if (auto* entry = Keeper::shared().find(window))
        return entry->options;
    return {};
}

void WindowPolicy::setLevel(QWidget* window, int level)
{
    Options changed = options(window);
    changed.level = level;
    apply(window, changed);
}

void WindowPolicy::setClickThrough(QWidget* window, bool clickThrough)
{
    Options changed = options(window);
    changed.clickThrough = clickThrough;
    apply(window, changed);
}

void WindowPolicy::raise(QWidget* window)
{
    if (!window)
        return;
    Keeper::shared().markRaised(window);
    window->raise();
    Keeper::shared().scheduleRestack();
}

void WindowPolicy::takeKeyboard(QWidget* widget)
{
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window || !window->isVisible() || window->isActiveWindow())
        return;
    window->activateWindow();
    if (X11Desktop* desktop = X11Desktop::instance()) {
        // The desktop is asked on a connection of its own: a window just shown must have reached
        // the window manager first, or the request is dropped as one for an unknown window.
        // Not through QGuiApplication::sync(), which handles the events waiting meanwhile: a
        // key among them could close the window, and the caller with it, in the middle of this.
        if (X11* x11 = X11::shared())
            x11->sync();
        desktop->activate(quint32(window->winId()));
    }
}

QList<QWidget*> WindowPolicy::stackingOrder()
{
    return Keeper::shared().order();
}

} // namespace ombrel
