/*
 * Holds one key combination through X11 grabs and watches Qt's native events for it. An empty
 * `m_keycodes` means no combination is held.
 */
#pragma once

#include "platform/HotKeyGrabber.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <vector>

namespace ombrel {

class X11HotKeyGrabber final : public HotKeyGrabber, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    X11HotKeyGrabber();
    ~X11HotKeyGrabber() override;

    Result grab(quint32 keysym, quint32 modifiers) override;
    void release() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    uint16_t numLockMask();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::vector<xcb_keycode_t> m_keycodes;
    uint16_t m_mask = 0;
    // Lock and NumLock bits as found at grab time, ignored when matching events.
    uint16_t m_lockMasks = 0;
    bool m_filterInstalled = false;
};

} // namespace ombrel
