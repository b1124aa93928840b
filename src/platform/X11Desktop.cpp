/*
 * Keeps a private xcb connection to the X server, through which it reads window and pointer state,
 * posts fake input through XTEST and tells watchers about changes. Requests wait for their replies
 * in place, while events are handled in drain(), run by the socket notifier when data arrives and
 * by scheduleDrain() after a request. Watchers sit in maps keyed by id, and the server's raw
 * button selection follows whether a click or button watcher exists. instance() makes and connects
 * the object; the other methods use m_x without checking it, so they need a connect() that
 * succeeded.
 */
#include "platform/X11Desktop.h"

#include "platform/LazyLibrary.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace ombrel {

namespace x11desktop_detail {

// xcb allocates replies with malloc and leaves them to the caller, so the deleter has to be free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply, which is how xcb reports a failed request, gives an empty Reply whose deleter does
// not run; callers test for that.
template <typename T> Reply<T> own(T* value)
{
    return Reply<T>(value, &std::free);
}

// Decodes the value as UTF-8 whatever type the property has; a missing or empty property gives an
// empty string.
QString text(xcb_get_property_reply_t* property)
{
    if (!property || xcb_get_property_value_length(property) <= 0)
        return {};
    // The value has no terminator, so its byte length is passed. This also keeps zero bytes inside
    // the text, which window() needs to split WM_CLASS.
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(property)),
        xcb_get_property_value_length(property));
}

// XTEST types and clicks for the sender: its library opens when it first does.
LazyLibrary xtest(OMBREL_XCB_XTEST_SONAME);

void fakeInput(
    xcb_connection_t* c, uint8_t type, uint8_t detail, xcb_window_t root, int16_t x, int16_t y)
{
    // Looked up at the first call and kept, null included: without the entry, this and later calls
    // post nothing. XCB_CURRENT_TIME is 0 and stands here for the delay, so the event is played at
    // once.
    static auto* const fake = xtest.entry<decltype(::xcb_test_fake_input)>("xcb_test_fake_input");
    if (fake)
        fake(c, type, detail, XCB_CURRENT_TIME, root, x, y, 0);
}

// Keysyms of the modifiers the sender holds.
constexpr quint32 controlKeysym = 0xffe3; // Control_L
constexpr quint32 shiftKeysym = 0xffe1; // Shift_L
constexpr quint32 altKeysym = 0xffe9; // Alt_L
constexpr quint32 superKeysym = 0xffeb; // Super_L
// How long a borrowed key code keeps its keysym after its last press. A program reads the new
// keyboard map only when it comes to the map's change in its queue of events, which on a busy
// machine can be well after the press: were the code spare again by then, it would read the
// map without the keysym and drop the key.
constexpr int spareKeyHoldMs = 3000;

} // namespace x11desktop_detail

// What belongs to one connection, in one place: timers can hold a plain pointer to it because they
// are bound to its notifier and end with it.
struct X11Desktop::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int inputOpcode = -1; // XInput2's major opcode; -1 without it
    bool hasTest = false;
    std::unordered_map<std::string, xcb_atom_t> atoms;
    // Also the context object of the timers in scheduleDrain() and pressKey(). It is made only
    // when an application object exists at connect().
    std::unique_ptr<QSocketNotifier> notifier;
    // Key codes lent to a keysym, each with the number of its latest press: a code goes back to
    // being spare only when no press came after the one that set its time.
    std::unordered_map<xcb_keycode_t, quint64> borrowed;
    // Counts up over all lent codes together, so a number is not used twice.
    quint64 presses = 0;

    ~Connection()
    {
        // The notifier watches the connection's file descriptor, so it must go before
        // xcb_disconnect closes that descriptor.
        notifier.reset();
        // A connection that failed is still an object to release, so there is no test for an error
        // here.
        if (c)
            xcb_disconnect(c);
    }

    // The first use of a name costs a round trip to the server; later uses come from the map.
    xcb_atom_t atom(const char* name)
    {
        auto found = atoms.find(name);
        if (found != atoms.end())
            return found->second;
        // The 0 asks the server to create the atom when nobody has used the name yet.
        auto reply = x11desktop_detail::own(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        // A failed request is stored as XCB_ATOM_NONE as well and is not repeated.
        atoms.emplace(name, value);
        return value;
    }

    // Reads a property as a list of 32-bit values. A missing property, one of another type and a
    // failed request all give an empty list, so callers can't tell them apart.
    std::vector<quint32> cardinals(xcb_window_t window, const char* name, xcb_atom_t type)
    {
        // The length limit counts 4-byte units, so at most 65536 values are read.
        auto reply = x11desktop_detail::own(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom(name), type, 0, 1 << 16), nullptr));
        std::vector<quint32> values;
        if (!reply || reply->format != 32)
            return values;
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 8 bytes make 2 values.
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
        return values;
    }

    // The key code that gives this keysym without Shift; 0 when the map has none.
    std::pair<xcb_keycode_t, std::vector<xcb_keysym_t>> keyboardMap(int& perCode)
    {
        // Gives the first key code and one flat table with perCode keysyms for each code: entry k
        // of key code n is at (n - first) * perCode + k.
        const xcb_setup_t* setup = xcb_get_setup(c);
        // Key codes lie between 8 and 255, so the count is at most 248 and fits the request's 8
        // bits.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto reply = x11desktop_detail::own(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr));
        // perCode is left untouched on failure; pressKey() starts it at 0 and takes a 0 afterwards
        // as no map.
        if (!reply)
            return {0, {}};
        perCode = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        return {setup->min_keycode,
            std::vector<xcb_keysym_t>(
                syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()))};
    }
};

X11Desktop::X11Desktop() = default;

// Defined here, where Connection is a complete type, because the unique_ptr member has to delete
// one.
X11Desktop::~X11Desktop() = default;

X11Desktop* X11Desktop::instance()
{
    static std::unique_ptr<X11Desktop> desktop;
    // One attempt for the whole process: after a failure later calls return null without trying
    // again.
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            // The constructor is private, so make_unique could not call it.
            std::unique_ptr<X11Desktop> made(new X11Desktop);
            if (made->connect())
                desktop = std::move(made);
        }
    }
    return desktop.get();
}

bool X11Desktop::connect()
{
    m_x = std::make_unique<Connection>();
    int screenNumber = 0;
    m_x->c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error state has to be asked for.
    // The failed connection stays in m_x and goes when instance() drops this object.
    if (!m_x->c || xcb_connection_has_error(m_x->c))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_x->c));
    // Steps to the screen the display name chose: ":0.1" gives screenNumber 1, so one step from
    // the first root.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    m_x->root = screens.data->root;

    // Asked by name, so that connecting opens no XTEST library.
    const char testName[] = "XTEST";
    auto test = x11desktop_detail::own(xcb_query_extension_reply(
        m_x->c, xcb_query_extension(m_x->c, uint16_t(strlen(testName)), testName), nullptr));
    m_x->hasTest = test && test->present;
    // This reply belongs to xcb's own cache and must not be freed, unlike the others here.
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(m_x->c, &xcb_input_id);
    if (input && input->present) {
        // A client has to announce its XInput version before it uses version 2 requests. The
        // server may answer with a lower one; below 2 the opcode stays -1 and selectClicks() does
        // nothing.
        auto version = x11desktop_detail::own(xcb_input_xi_query_version_reply(
            m_x->c, xcb_input_xi_query_version(m_x->c, 2, 2), nullptr));
        if (version && version->major_version >= 2)
            m_x->inputOpcode = input->major_opcode;
    }

    // Which window is active and which desktop is current are properties of the root window.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Event masks are kept for each client separately, so this leaves the window manager's own
    // selection on the root window alone.
    xcb_change_window_attributes(m_x->c, m_x->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_x->c);
    // Without an application object there is no event loop to run drain(), so requests work but
    // watchers are not called.
    if (QCoreApplication::instance()) {
        m_x->notifier = std::make_unique<QSocketNotifier>(
            xcb_get_file_descriptor(m_x->c), QSocketNotifier::Read);
        QObject::connect(m_x->notifier.get(), &QSocketNotifier::activated, m_x->notifier.get(),
            [this] { drain(); });
    }
    return true;
}

void X11Desktop::scheduleDrain()
{
    // Replies read by a request may have pulled events off the socket with them; those would
    // wait for the next event without this.
    if (m_drainScheduled || !QCoreApplication::instance())
        return;
    m_drainScheduled = true;
    // The zero timer fires after control returns to the event loop, so watchers don't run in the
    // middle of a request. The flag folds many requests into one drain: windows() asks once for
    // each window and still gets one.
    QTimer::singleShot(0, m_x->notifier.get(), [this] { drain(); });
}

// Empties the event queue first and calls watchers afterwards. Several changes of the active
// window in one batch therefore give one call, while each button press is kept and reported
// separately.
void X11Desktop::drain()
{
    // Cleared before the callbacks run, so that a request made by a callback can schedule the next
    // drain.
    m_drainScheduled = false;
    bool activeChanged = false;
    bool desktopChanged = false;
    std::vector<int> buttons;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x->c)) {
        // The top bit marks events that another client sent with SendEvent; without the mask those
        // would match no type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (change->window == m_x->root) {
                // The first lookup of an atom waits for a reply here. Events that arrive with it
                // join the queue this loop is still emptying.
                if (change->atom == m_x->atom("_NET_ACTIVE_WINDOW"))
                    activeChanged = true;
                else if (change->atom == m_x->atom("_NET_CURRENT_DESKTOP"))
                    desktopChanged = true;
            }
        } else if (type == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            // Extensions share this one event type, so the opcode tells whose event it is. It is
            // an 8-bit value and can't equal the -1 that stands for no XInput2.
            if (generic->extension == m_x->inputOpcode
                && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
                buttons.push_back(
                    int(reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail));
        }
        // xcb_poll_for_event hands over ownership of each event.
        std::free(event);
    }
    // Callbacks may add or stop watches: each runs from a copy.
    auto notify = [](const std::map<int, std::function<void()>>& watchers) {
        const auto copy = watchers;
        for (const auto& [id, callback] : copy)
            callback();
    };
    if (activeChanged)
        notify(m_activeWatchers);
    if (desktopChanged)
        notify(m_desktopWatchers);
    // The copies are taken anew for each press, so a watch stopped during one press is not called
    // for the next.
    for (const int button : buttons) {
        notify(m_clickWatchers);
        const auto copy = m_buttonWatchers;
        for (const auto& [id, callback] : copy)
            callback(button);
    }
}

X11Desktop::Stop X11Desktop::watch(
    std::map<int, std::function<void()>>& watchers, std::function<void()> callback)
{
    // One counter serves all the watcher maps. The maps are ordered by id, so callbacks run in the
    // order in which they were added.
    const int id = m_nextWatch++;
    watchers.emplace(id, std::move(callback));
    // The map is recognised by its address, since only click watches need a selection on the
    // server.
    const bool clicks = &watchers == &m_clickWatchers;
    if (clicks)
        updateClickSelection();
    // Holds this object and the map by reference, so it may be called only while the desktop
    // lives. A second call erases nothing and has no effect.
    return [this, id, clicks, &watchers] {
        if (watchers.erase(id) && clicks)
            updateClickSelection();
    };
}

X11Desktop::Stop X11Desktop::watchButtons(std::function<void(int button)> onPress)
{
    const int id = m_nextWatch++;
    m_buttonWatchers.emplace(id, std::move(onPress));
    updateClickSelection();
    return [this, id] {
        if (m_buttonWatchers.erase(id))
            updateClickSelection();
    };
}

// Click and button watchers share one selection, and the server is asked only when the first
// arrives or the last leaves. With two click watches and one button watch, that is one request at
// the first start and one at the third stop.
void X11Desktop::updateClickSelection()
{
    const bool wanted = !m_clickWatchers.empty() || !m_buttonWatchers.empty();
    if (wanted != m_clicksSelected) {
        m_clicksSelected = wanted;
        selectClicks(wanted);
    }
}

X11Desktop::Stop X11Desktop::watchActive(std::function<void()> onChange)
{
    return watch(m_activeWatchers, std::move(onChange));
}

X11Desktop::Stop X11Desktop::watchCurrentDesktop(std::function<void()> onChange)
{
    return watch(m_desktopWatchers, std::move(onChange));
}

X11Desktop::Stop X11Desktop::watchClicks(std::function<void()> onClick)
{
    return watch(m_clickWatchers, std::move(onClick));
}

void X11Desktop::selectClicks(bool on)
{
    if (m_x->inputOpcode < 0)
        return;
    // Raw button presses only: the monitor never sees keys, and it lets go when unwatched.
    struct {
        // The request wants the mask words directly behind the header, hence one struct for both.
        // The 1 in the header is the number of 32-bit mask words; a mask of 0 ends the selection.
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
        on ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    // Checked, so that the server has taken the selection before this returns: a press right
    // after a watch starts is seen, even when the server serves another client's input first.
    std::free(xcb_request_check(
        m_x->c, xcb_input_xi_select_events_checked(m_x->c, m_x->root, 1, &selection.head)));
    scheduleDrain();
}

quint32 X11Desktop::activeWindow()
{
    // A missing property and a stored 0 both come out as 0, meaning no active window.
    const std::vector<quint32> active
        = m_x->cardinals(m_x->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    scheduleDrain();
    return active.empty() ? 0 : active.front();
}

std::optional<Qt::MouseButtons> X11Desktop::pointerButtons()
{
    auto reply = x11desktop_detail::own(
        xcb_query_pointer_reply(m_x->c, xcb_query_pointer(m_x->c, m_x->root), nullptr));
    if (!reply)
        return std::nullopt;
    // An empty set means that none of these three buttons is down, unlike nullopt, which means not
    // known.
    Qt::MouseButtons buttons;
    if (reply->mask & XCB_BUTTON_MASK_1)
        buttons |= Qt::LeftButton;
    if (reply->mask & XCB_BUTTON_MASK_2)
        buttons |= Qt::MiddleButton;
    if (reply->mask & XCB_BUTTON_MASK_3)
        buttons |= Qt::RightButton;
    return buttons;
}

std::optional<X11Desktop::Window> X11Desktop::window(quint32 id)
{
    using x11desktop_detail::own;
    if (id == 0)
        return std::nullopt;
    xcb_connection_t* c = m_x->c;
    const xcb_atom_t utf8 = m_x->atom("UTF8_STRING");
    // All six requests are sent before the first reply is awaited, so together they cost about one
    // round trip instead of six.
    auto geometry = xcb_get_geometry(c, id);
    // Translates the window's own corner (0, 0) to root coordinates. The position in the geometry
    // reply is relative to the parent, which is often a frame the window manager put around the
    // window.
    auto origin = xcb_translate_coordinates(c, id, m_x->root, 0, 0);
    auto attributes = xcb_get_window_attributes(c, id);
    auto wmClass = xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    auto netName = xcb_get_property(c, 0, id, m_x->atom("_NET_WM_NAME"), utf8, 0, 1024);
    auto wmName = xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);

    auto geometryReply = own(xcb_get_geometry_reply(c, geometry, nullptr));
    auto originReply = own(xcb_translate_coordinates_reply(c, origin, nullptr));
    auto attributesReply = own(xcb_get_window_attributes_reply(c, attributes, nullptr));
    auto classReply = own(xcb_get_property_reply(c, wmClass, nullptr));
    auto netNameReply = own(xcb_get_property_reply(c, netName, nullptr));
    auto wmNameReply = own(xcb_get_property_reply(c, wmName, nullptr));
    // The window may have closed since its id was read. All replies are fetched before this test,
    // so none stays behind in xcb's queue.
    if (!geometryReply || !attributesReply) {
        scheduleDrain();
        return std::nullopt;
    }
    Window found;
    found.id = id;
    const std::vector<quint32> pid = m_x->cardinals(id, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    found.processID = pid.empty() ? 0 : pid.front();
    const QString classes = x11desktop_detail::text(classReply.get());
    // WM_CLASS holds the instance and then the class, each ended by a zero byte: "editor" and
    // "Editor" split into those two and an empty third part. value() gives an empty string for a
    // missing part.
    const QStringList parts = classes.split(QLatin1Char('\0'));
    found.instance = parts.value(0);
    found.windowClass = parts.value(1);
    found.title = x11desktop_detail::text(netNameReply.get());
    if (found.title.isEmpty())
        found.title = x11desktop_detail::text(wmNameReply.get());
    const QPoint at = originReply ? QPoint(originReply->dst_x, originReply->dst_y) : QPoint();
    found.frame = QRect(at, QSize(geometryReply->width, geometryReply->height));

    bool hidden = false;
    for (quint32 state : m_x->cardinals(id, "_NET_WM_STATE", XCB_ATOM_ATOM))
        hidden = hidden || state == m_x->atom("_NET_WM_STATE_HIDDEN");
    const std::vector<quint32> desktop = m_x->cardinals(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    const std::vector<quint32> current
        = m_x->cardinals(m_x->root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
    // 0xffffffff means the window is on every desktop. When either property is missing, the window
    // counts as being on the current one: desktop 1 with current 0 is another desktop, desktop 1
    // with no current is not.
    const bool otherDesktop = !desktop.empty() && !current.empty() && desktop.front() != 0xffffffffu
        && desktop.front() != current.front();
    // Viewable means that the window and all its ancestors are mapped.
    found.isOnScreen
        = attributesReply->map_state == XCB_MAP_STATE_VIEWABLE && !hidden && !otherDesktop;

    // The list is in the program's order of preference, and only its first entry is tested. A
    // window that states no type counts as normal.
    const std::vector<quint32> types = m_x->cardinals(id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    found.isNormal = types.empty() || types.front() == m_x->atom("_NET_WM_WINDOW_TYPE_NORMAL")
        || types.front() == m_x->atom("_NET_WM_WINDOW_TYPE_DIALOG");
    scheduleDrain();
    return found;
}

std::vector<X11Desktop::Window> X11Desktop::windows()
{
    std::vector<quint32> ids
        = m_x->cardinals(m_x->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    // This list is in the order the windows were first mapped, not stacked, so reversing it puts
    // the newest first.
    if (ids.empty())
        ids = m_x->cardinals(m_x->root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    std::vector<Window> found;
    // Bottom to top on the wire; front to back for the caller.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        // Windows that closed after the list was read are left out.
        if (std::optional<Window> w = window(*id))
            found.push_back(std::move(*w));
    }
    return found;
}

bool X11Desktop::activate(quint32 id)
{
    if (id == 0)
        return false;
    // The request goes to the root window, where the window manager listens, and names its target
    // in the window field. The braces zero the data fields not set below.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = m_x->atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // from a pager: the window manager does not second-guess it
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_x->c, 0, m_x->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(m_x->c);
    // Tells that the connection still works, not that the window manager did as asked.
    return !xcb_connection_has_error(m_x->c);
}

// Reads the keyboard map afresh, finds or borrows a key code for the keysym, then posts the
// modifiers and the key. Codes lent by earlier calls show up in the map with their keysym, so they
// are found again and not lent to another one.
bool X11Desktop::pressKey(quint32 keysym, Qt::KeyboardModifiers modifiers)
{
    using namespace x11desktop_detail;
    if (!m_x->hasTest)
        return false;
    xcb_connection_t* c = m_x->c;
    int perCode = 0;
    auto [firstCode, map] = m_x->keyboardMap(perCode);
    // Also guards the division below.
    if (perCode == 0)
        return false;
    const int codes = int(map.size()) / perCode;
    // Looks only at the first entry of each key code, the one that needs no Shift. On a key with
    // 0x61 and then 0x41, 0x61 is found and 0x41 is not, so 0x41 gets a borrowed code. 0 is free
    // to mean none because key codes start at 8.
    auto codeFor = [&](quint32 sym) -> xcb_keycode_t {
        for (int i = 0; i < codes; ++i) {
            if (map[size_t(i * perCode)] == sym)
                return xcb_keycode_t(firstCode + i);
        }
        return 0;
    };

    xcb_keycode_t code = codeFor(keysym);
    xcb_keycode_t borrowed = 0;
    if (code == 0) {
        // A key code with nothing on it, lent to the keysym for this one press.
        for (int i = codes - 1; i >= 0 && borrowed == 0; --i) {
            // A code is spare only if all its entries are 0, not just the first.
            bool empty = true;
            for (int k = 0; k < perCode; ++k)
                empty = empty && map[size_t(i * perCode + k)] == 0;
            if (empty)
                borrowed = xcb_keycode_t(firstCode + i);
        }
        if (borrowed == 0)
            return false;
        std::vector<xcb_keysym_t> syms(size_t(perCode), 0);
        // The keysym goes on the plain and the shifted entry, so that holding Shift does not
        // change what the key gives.
        syms[0] = keysym;
        if (perCode > 1)
            syms[1] = keysym;
        // The server handles one connection's requests in order, so the new map is in place before
        // the press posted below.
        xcb_change_keyboard_mapping(c, 1, borrowed, uint8_t(perCode), syms.data());
        xcb_flush(c);
        code = borrowed;
    }

    std::vector<xcb_keycode_t> held;
    const std::pair<Qt::KeyboardModifier, quint32> mods[]
        = {{Qt::ControlModifier, controlKeysym}, {Qt::ShiftModifier, shiftKeysym},
            {Qt::AltModifier, altKeysym}, {Qt::MetaModifier, superKeysym}};
    for (const auto& [flag, sym] : mods) {
        if (modifiers.testFlag(flag)) {
            // A modifier without a key code in the map is left out, and the key is still pressed.
            if (xcb_keycode_t mod = codeFor(sym))
                held.push_back(mod);
        }
    }
    auto fake = [&](uint8_t type, xcb_keycode_t key) {
        x11desktop_detail::fakeInput(c, type, key, XCB_NONE, 0, 0);
    };
    for (xcb_keycode_t mod : held)
        fake(XCB_KEY_PRESS, mod);
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    // Released in reverse, so the modifiers nest: Control down, Shift down, key down and up, Shift
    // up, Control up.
    for (auto mod = held.rbegin(); mod != held.rend(); ++mod)
        fake(XCB_KEY_RELEASE, *mod);
    xcb_flush(c);

    // A code lent now, or lent before and pressed again, stays lent for the whole hold after
    // this press.
    if (borrowed != 0 || m_x->borrowed.count(code) > 0) {
        // With press 1 at 0 ms and press 2 of the same code at 2000 ms, the timer at 3000 ms finds
        // number 2 and leaves the code alone; the one at 5000 ms takes the keysym off.
        const quint64 press = ++m_x->presses;
        m_x->borrowed[code] = press;
        Connection* x = m_x.get();
        auto restore = [x, code, perCode, press] {
            const auto lent = x->borrowed.find(code);
            if (lent == x->borrowed.end() || lent->second != press)
                return;
            x->borrowed.erase(lent);
            std::vector<xcb_keysym_t> none(size_t(perCode), 0);
            xcb_change_keyboard_mapping(x->c, 1, code, uint8_t(perCode), none.data());
            xcb_flush(x->c);
        };
        // Without an event loop no timer could fire, so the code is given back at once.
        if (QCoreApplication::instance())
            QTimer::singleShot(spareKeyHoldMs, m_x->notifier.get(), restore);
        else
            restore();
    }
    scheduleDrain();
    return !xcb_connection_has_error(c);
}

bool X11Desktop::canPostInput() const
{
    // Settled by the query in connect(), so asking does not open the XTEST library.
    return m_x->hasTest;
}

bool X11Desktop::scrollWheel(int notches)
{
    if (!m_x->hasTest || notches == 0)
        return false;
    xcb_connection_t* c = m_x->c;
    // 3 notches give three clicks of button 5, and -2 give two of button 4.
    const uint8_t button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        // A button event takes no position of its own; it acts wherever the pointer is.
        x11desktop_detail::fakeInput(c, XCB_BUTTON_PRESS, button, XCB_NONE, 0, 0);
        x11desktop_detail::fakeInput(c, XCB_BUTTON_RELEASE, button, XCB_NONE, 0, 0);
    }
    xcb_flush(c);
    scheduleDrain();
    return !xcb_connection_has_error(c);
}

bool X11Desktop::movePointer(QPoint at)
{
    if (!m_x->hasTest)
        return false;
    xcb_connection_t* c = m_x->c;
    // Detail 0 makes the position absolute, measured from the given root window. The protocol
    // carries 16-bit coordinates, so the point has to lie between -32768 and 32767.
    x11desktop_detail::fakeInput(
        c, XCB_MOTION_NOTIFY, 0, m_x->root, int16_t(at.x()), int16_t(at.y()));
    xcb_flush(c);
    scheduleDrain();
    return !xcb_connection_has_error(c);
}

std::optional<QPoint> X11Desktop::pointer()
{
    auto reply = x11desktop_detail::own(
        xcb_query_pointer_reply(m_x->c, xcb_query_pointer(m_x->c, m_x->root), nullptr));
    // Button presses read off the socket with the answer are handed on too.
    scheduleDrain();
    // When the pointer is on another X screen, the coordinates belong to that screen's root window
    // and are not used.
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

} // namespace ombrel
