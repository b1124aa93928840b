/*
 * Tracks who owns the compositing manager's selection and turns that into one yes or no answer
 * with a change signal. The constructor finds the X screen and its selection atom, subscribes
 * through Watch, then asks once for the current owner. Later events reach Watch's native filter,
 * which passes them to ownerChanged(). A forced answer sits on top of the tracked one, and both
 * paths signal only when the visible answer differs. Without an X connection nothing is tracked
 * and the answer stays false unless forced.
 */
#include "platform/Compositor.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace ombrel {

// Listens on Qt's own X connection for changes of the selection's owner (XFixes tells every
// client that asks), so no second connection or polling is needed.
class Compositor::Watch : public QAbstractNativeEventFilter {
public:
    Watch(Compositor* owner, xcb_connection_t* connection, xcb_window_t root, xcb_atom_t selection,
        uint8_t firstEvent)
        : m_owner(owner)
        , m_connection(connection)
        , m_selection(selection)
        , m_notifyType(uint8_t(firstEvent + XCB_XFIXES_SELECTION_NOTIFY))
    {
        // The two extra masks matter when a compositing manager dies or closes its window without
        // handing the selection on; with the first alone, it would still count as running.
        xcb_xfixes_select_selection_input(connection, root, selection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~Watch() override
    {
        // The Compositor is a child of the application object, so this can run while that object
        // is being destroyed and instance() is already null.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // Asked once at start; later answers come as events.
    bool owned() const
    {
        // Waits for the server's answer. xcb replies are allocated with malloc, hence free() as
        // the deleter; a failed request gives null and counts as no owner.
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr),
            &std::free);
        return reply && reply->owner != XCB_WINDOW_NONE;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client. With a notify type of 87, both 87
        // and 215 match.
        if ((event->response_type & 0x7f) != m_notifyType)
            return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        // Other selections can be reported on this shared connection too, so the atom is compared
        // before the owner is believed.
        if (notify->selection == m_selection)
            m_owner->ownerChanged(notify->owner != XCB_WINDOW_NONE);
        // Qt follows the same selection for its own purposes: let it see the event too.
        return false;
    }

private:
    Compositor* m_owner;
    xcb_connection_t* m_connection;
    xcb_atom_t m_selection;
    uint8_t m_notifyType;
};

namespace compositor_detail {

// The 0 lets the server create the atom when it doesn't exist yet, so the selection can be watched
// before any compositing manager has started.
xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace compositor_detail

Compositor& Compositor::shared()
{
    // The application object must exist before the first call: it becomes the parent, and the
    // constructor takes the X connection from it.
    static Compositor* instance = new Compositor(QCoreApplication::instance());
    return *instance;
}

Compositor::Compositor(QObject* parent)
    : QObject(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return; // no X display (offscreen tests): nothing composites
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const int screen = screenOf(qgetenv("DISPLAY"));
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen DISPLAY names. With ":0.1" on a server of one screen, the single step
    // leaves rem at 0 and nothing is watched.
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    if (!xfixes || !xfixes->present || roots.rem == 0)
        return;
    // The server only answers XFixes requests of clients that said which version they speak.
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    const xcb_atom_t selection = compositor_detail::internAtom(connection, selectionName(screen));
    if (selection == XCB_ATOM_NONE)
        return;
    // Subscribing comes before asking for the owner: a change between the two still arrives as an
    // event, where the other order could miss it.
    m_watch = new Watch(this, connection, roots.data->root, selection, xfixes->first_event);
    m_owned = m_watch->owned();
}

Compositor::~Compositor()
{
    delete m_watch;
}

bool Compositor::isRunning() const
{
    return m_override.value_or(m_owned);
}

void Compositor::override(std::optional<bool> running)
{
    // Compared before and after, so forcing the answer that already holds sends no signal.
    const bool was = isRunning();
    m_override = running;
    if (isRunning() != was)
        emit changed(isRunning());
}

void Compositor::ownerChanged(bool owned)
{
    const bool was = isRunning();
    // Recorded even while an answer is forced, so lifting the force returns to the display's
    // latest state.
    m_owned = owned;
    if (isRunning() != was)
        emit changed(isRunning());
}

QByteArray Compositor::selectionName(int screen)
{
    return "_NET_WM_CM_S" + QByteArray::number(screen);
}

int Compositor::screenOf(const QByteArray& displayName)
{
    const qsizetype colon = displayName.lastIndexOf(':');
    if (colon < 0)
        return 0;
    // Searching from the colon skips dots in the host name: "box.lan:0.1" gives 1, and ":0" has no
    // dot after the colon and gives 0.
    const qsizetype dot = displayName.indexOf('.', colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int screen = displayName.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

} // namespace ombrel
