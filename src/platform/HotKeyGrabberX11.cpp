/*
 * Turns a keysym and modifier flags into X11 key grabs on the root window, and key events back
 * into the `pressed` signal. A grab resolves the keysym to keycodes, requests each one under four
 * lock states, and keeps the keycodes and masks. The event filter matches against those stored
 * values and release ungrabs from them, so they must describe exactly what was requested.
 */
#include "platform/HotKeyGrabberX11.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace ombrel {

namespace {

constexpr quint32 numLockKeysym = 0xff7f; // XK_Num_Lock

uint16_t xModifiers(quint32 modifiers)
{
    uint16_t mask = 0;
    if (modifiers & HotKeyGrabber::Shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyGrabber::Control)
        mask |= XCB_MOD_MASK_CONTROL;
    // Alt and Super are taken as Mod1 and Mod4, the customary X layout; only NumLock is looked up
    // in the server's mapping.
    if (modifiers & HotKeyGrabber::Alt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & HotKeyGrabber::Super)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11HotKeyGrabber::X11HotKeyGrabber()
{
    // Qt's own connection, so the key events come through Qt's native event filter.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        m_connection = x11->connection();
    if (m_connection) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
    }
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Finds which modifier bit NumLock sits on by searching the server's modifier table for one of its
// keycodes. Mod2, the usual place, is the answer when the key or the table is unavailable or
// nothing matches.
uint16_t X11HotKeyGrabber::numLockMask()
{
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(m_connection), &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> numLock(
        xcb_key_symbols_get_keycode(symbols.get(), numLockKeysym), &std::free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_modifier_mapping_reply(
            m_connection, xcb_get_modifier_mapping(m_connection), nullptr),
        &std::free);
    if (!numLock || !mapping)
        return XCB_MOD_MASK_2;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The table has eight rows of `perModifier` keycodes, padded with 0. With 4 per row, a
            // match at index 17 is in row 4, giving 1 << 4 = 16, which is Mod2.
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            for (const xcb_keycode_t* k = numLock.get(); *k != XCB_NO_SYMBOL; ++k) {
                if (code != 0 && code == *k)
                    return uint16_t(1u << modifier);
            }
        }
    }
    return XCB_MOD_MASK_2;
}

HotKeyGrabber::Result X11HotKeyGrabber::grab(quint32 keysym, quint32 modifiers)
{
    // Comes first, so the earlier combination is gone even when this grab fails.
    release();
    if (!m_connection)
        return Result::failed;

    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(m_connection), &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(symbols.get(), keysym), &std::free);
    if (!codes || *codes.get() == XCB_NO_SYMBOL)
        return Result::failed;

    const uint16_t mask = xModifiers(modifiers);
    const uint16_t numLock = numLockMask();
    // X matches a grab's modifiers exactly, so each lock state needs its own. Control (4) with
    // NumLock on Mod2 (16) is grabbed as 4, 6, 20 and 22.
    const uint16_t variants[]
        = {0, XCB_MOD_MASK_LOCK, numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock)};

    // Send every grab first, then collect the answers: one round trip for all of them.
    struct Sent {
        xcb_keycode_t code;
        uint16_t modifiers;
        xcb_void_cookie_t cookie;
    };
    std::vector<Sent> sent;
    // A keysym can sit on several keys; all of them are grabbed.
    for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
        for (uint16_t variant : variants) {
            const uint16_t full = mask | variant;
            sent.push_back({*code, full,
                xcb_grab_key_checked(m_connection, 1, m_root, full, *code, XCB_GRAB_MODE_ASYNC,
                    XCB_GRAB_MODE_ASYNC)});
        }
    }
    bool taken = false;
    bool failed = false;
    for (const Sent& s : sent) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, s.cookie)) {
            if (error->error_code == XCB_ACCESS)
                taken = true;
            else
                failed = true;
            std::free(error);
        }
    }
    // Stored before the outcome is examined, because release() works from these fields and must
    // undo the grabs that did succeed.
    m_mask = mask;
    m_lockMasks = uint16_t(XCB_MOD_MASK_LOCK | numLock);
    for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
        m_keycodes.push_back(*code);
    if (taken || failed) {
        release(); // a half-held combination would fire only under some lock states
        // If both kinds of error occurred, `taken` is the one reported.
        return taken ? Result::taken : Result::failed;
    }
    // The filter goes in once and stays through later releases; with no keycodes stored it passes
    // everything on.
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return Result::grabbed;
}

void X11HotKeyGrabber::release()
{
    // No keycodes means nothing is held, so repeated calls do nothing.
    if (!m_connection || m_keycodes.empty())
        return;
    // Taking Lock out of the stored masks leaves NumLock, which rebuilds the four states used by
    // grab() even if the mapping has changed since.
    const uint16_t variants[]
        = {0, XCB_MOD_MASK_LOCK, uint16_t(m_lockMasks & ~XCB_MOD_MASK_LOCK), m_lockMasks};
    for (xcb_keycode_t code : m_keycodes) {
        for (uint16_t variant : variants)
            xcb_ungrab_key(m_connection, code, m_root, uint16_t(m_mask | variant));
    }
    // Ungrab requests wait for no reply, so without a flush they could linger in the buffer while
    // the keys stay grabbed.
    xcb_flush(m_connection);
    m_keycodes.clear();
}

bool X11HotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_keycodes.empty() || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; the rest is the type.
    const uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // The combination comes to the root's grab, or, while one of our own windows holds the
    // whole keyboard (the capture picker does), to that window: pressed there it still counts.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Drops the lock bits and, through 0xff, the mouse button bits above the eight modifiers.
    // State 20 with lock masks 18 leaves 4, which equals Control alone; an extra Shift would leave
    // 5 and not match.
    const uint16_t relevant = key->state & ~m_lockMasks & 0xff;
    bool ours = relevant == m_mask;
    ours = ours && std::find(m_keycodes.begin(), m_keycodes.end(), key->detail) != m_keycodes.end();
    if (!ours)
        return false;
    if (type == XCB_KEY_PRESS) {
        // Run the action after the event has been handled, like any queued work.
        QMetaObject::invokeMethod(this, &HotKeyGrabber::pressed, Qt::QueuedConnection);
    }
    // Stops Qt from handling the event further; the key's release is consumed too, without a
    // signal.
    return true;
}

} // namespace ombrel
