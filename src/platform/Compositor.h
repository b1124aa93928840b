#pragma once

#include <QByteArray>
#include <QObject>

#include <optional>

namespace ombrel {

// Whether a compositing manager runs on the X display (some client owns the selection
// "_NET_WM_CM_S<screen>"), and when that changes.
//
// How windows use it. Without a compositing manager the X server shows a window's pixels as
// they are: a see-through pixel shows black, and a pixel nobody painted keeps whatever was there
// before (an older frame, another window). So:
// - A window is translucent (Qt::WA_TranslucentBackground) only while isRunning() is true.
//   Otherwise every pixel it owns is painted with an opaque colour on every paint, its rounded
//   corners included (or cut away with a window mask), and a child view that leaves areas clear
//   sits on a parent that fills them.
// - Frameless glass windows call kit::makeGlassWindow(window) before they are first shown: it
//   picks the mode now and again on every change() while the window lives (the native window is
//   made anew in the other mode, keeping its place and whether it shows) and repaints it.
// - Views that paint differently in the two modes ask kit::paintsOpaque(view) while painting
//   and repaint on changed() (kit::repaintOnCompositorChange).
// - Tests force either mode with override(); changed() fires as for a real change.
class Compositor : public QObject {
    Q_OBJECT
public:
    static Compositor& shared();

    bool isRunning() const;

    // Forces the answer (tests); nullopt returns to what the display says.
    void override(std::optional<bool> running);

    // The selection a compositing manager of X screen `screen` owns.
    static QByteArray selectionName(int screen);
    // The screen number in an X display name (":1.2" gives 2); 0 when it names none.
    static int screenOf(const QByteArray& displayName);

signals:
    // The answer of isRunning() changed (whatever the cause).
    void changed(bool running);

private:
    explicit Compositor(QObject* parent);
    ~Compositor() override;
    void ownerChanged(bool owned);

    class Watch;
    Watch* m_watch = nullptr;
    bool m_owned = false;
    std::optional<bool> m_override;
};

} // namespace ombrel
