#pragma once

#include "kit/Glass.h"
#include "platform/WindowPolicy.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>

namespace ombrel {

class GlassView;

// The application's floating glass panel: frameless, never activating, never taking keyboard
// focus, floating over other applications' windows, its whole content one GlassView. Base of
// the capture picker, scrolling capture, send choice, shortcuts, welcome and what's-new windows;
// subclasses add their content to glass() and show through present(). Closing hides it; the
// owner keeps or drops it.
class GlassPopover : public QWidget {
    Q_OBJECT
public:
    // Window levels, lowest first: floating glass panels, then prompts and popover panels above
    // them, then the tip panel.
    static constexpr int floatingLevel = WindowPolicy::floating;
    static constexpr int promptLevel = WindowPolicy::popUp;

    explicit GlassPopover(
        qreal radius = Glass::radius, bool passesClicksThrough = false, QWidget* parent = nullptr);

    GlassView* glass() const { return m_glass; }
    int level() const { return m_level; }
    bool passesClicksThrough() const { return m_passesClicksThrough; }

    // Shows the panel at `frame` (global Qt coordinates, y down). A hidden panel pops in from
    // `anchor` (a unit point of the glass); a visible one is only moved and resized.
    virtual void present(const QRect& frame, QPointF anchor = QPointF(0.5, 0.5));

signals:
    // The pop-in of one showing has ended (or was cut short by hiding): once per showing.
    void presented();

protected:
    // Raises the panel's window level (prompts float above the floating panels).
    void setLevel(int level);
    // A panel that stands like a dialog moves with a drag that starts on its background (any
    // place no control takes the press); the others stay where their owner put them.
    void setMovableByBackground(bool movable) { m_movableByBackground = movable; }
    // How a hidden panel comes in: popping in from its anchor; fading in where it stands (a
    // panel whose entries are clicked as soon as they show: nothing in it grows or moves under
    // the pointer); or at once (a panel that stands in for something already there).
    enum class Entrance { popIn, fadeInPlace, atOnce };
    void setEntrance(Entrance entrance) { m_entrance = entrance; }
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void finishPresenting();

    GlassView* m_glass;
    int m_level = floatingLevel;
    bool m_passesClicksThrough;
    bool m_presenting = false;
    bool m_movableByBackground = false;
    Entrance m_entrance = Entrance::popIn;
    // Where the press fell, from the window's top-left corner.
    QPoint m_dragFrom;
    quint64 m_showing = 0;
};

} // namespace ombrel
