#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScreen;
class QTimer;

namespace ombrel {

// The timed capture's countdown: a round panel in the middle of the screen to be captured,
// the seconds left in large digits and a ring that drains over the whole wait. `done` runs
// after the panel is gone, so the panel never shows in the capture. At most one counts at a
// time: a new run takes the old one away, whose `done` then never runs. Main thread only; the
// one-second steps run on the motion clock.
class CountdownRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 190;

    // Returns at once. `screen` null: the primary screen.
    static void run(int seconds, QScreen* screen, std::function<void()> done);
    // The countdown showing now, if any.
    static CountdownRing* current();

    // The digits shown ("" before the first step).
    QString number() const;
    // How much of the ring is left, 1 (full) to 0 (empty), at the motion clock's time.
    qreal strokeEnd() const;

    // The panel's frame centred on a screen's frame (global Qt coordinates).
    static QRect frameOn(const QRect& screenFrame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit CountdownRing(const QRect& frame);
    void tick(int n, std::function<void()> done);

    QLabel* m_number;
    QTimer* m_drainTimer;
    bool m_draining = false;
    double m_drainStart = 0;
    double m_drainSeconds = 0;
};

} // namespace ombrel
