#pragma once

#include "kit/GlassPopover.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace ombrel {

// Stands over a send button for a moment after a send went out, reading "Sending…". A second
// click of a double click (or one made while the chat is being brought forward) would land on
// the button's window, which takes the keyboard from the chat before the paste, or, where the
// window went with the send, on whatever lies under it. It lands here instead and does
// nothing. The pill never takes the keyboard, and goes once the desktop's double-click time has
// passed and `busy` no longer answers true, at the latest after `longest` ms.
class SendingPill : public GlassPopover {
    Q_OBJECT
public:
    static constexpr int longest = 2500;

    // Shows one over `frame` (global coordinates, y down), replacing one still shown.
    static void hold(const QRect& frame, std::function<bool()> busy);
    static SendingPill* current();

    // The presses that landed on it.
    int pressesCaught() const { return m_presses; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    explicit SendingPill(std::function<bool()> busy);
    void check();

    std::function<bool()> m_busy;
    QElapsedTimer m_shown;
    QTimer m_checks;
    int m_presses = 0;

    static QPointer<SendingPill> s_current;
};

} // namespace ombrel
