#pragma once

#include <QObject>

namespace ombrel {

// One global key combination, pressed from any application. On X11 the key is grabbed on the
// root window once for every Lock/NumLock state, so it works whatever those locks are.
class HotKeyGrabber : public QObject {
    Q_OBJECT
public:
    enum Modifier : quint32 { Shift = 1, Control = 2, Alt = 4, Super = 8 };
    enum class Result {
        grabbed,
        taken, // another program holds the combination
        failed, // no display, or the key is not on this keyboard
    };

    // Grabs `keysym` with `modifiers` (Modifier flags), replacing any earlier grab.
    virtual Result grab(quint32 keysym, quint32 modifiers) = 0;
    virtual void release() = 0;

    // The grabber in use: X11 on an X display, else one that never grabs.
    static HotKeyGrabber& current();
    // Tests: replaces the grabber (nullptr goes back to the real one). Not owned.
    static void setCurrent(HotKeyGrabber* grabber);

signals:
    // The combination was pressed. Emitted on the main thread.
    void pressed();
};

} // namespace ombrel
