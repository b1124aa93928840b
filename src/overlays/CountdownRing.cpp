/*
 * Shows a round countdown in the middle of a screen and calls back once it has been taken away.
 * run() replaces the panel held in the shared pointer, shows the new one and starts tick(), which
 * arms itself again on the motion clock each second until the count reaches zero. The ring is not
 * driven by those steps: a repaint timer leads to paintEvent(), which asks strokeEnd() for the
 * share left at the clock's present time.
 */
#include "overlays/CountdownRing.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "platform/WindowPolicy.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace ombrel {

namespace countdownring_detail {

// The one slot that run(), tick() and current() share. A QPointer turns null when its widget is
// destroyed, so a ring deleted elsewhere reads as "no countdown".
QPointer<CountdownRing>& currentRing()
{
    static QPointer<CountdownRing> ring;
    return ring;
}

} // namespace countdownring_detail

CountdownRing::CountdownRing(const QRect& frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_number(new QLabel(this))
    , m_drainTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("om.countdownRing"));
    setAccessibleName(QStringLiteral("Countdown"));
    WindowPolicy::apply(this, {WindowPolicy::floating, true, true, true});
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(frame);
    setFixedSize(side, side);
    // Starts fully transparent; run() shows the window first and then fades it in.
    setWindowOpacity(0);
    // Without a compositor the square corners would show black: cut the window to the disc.
    kit::makeGlassWindow(
        this, [] { return QRegion(QRect(6, 6, side - 12, side - 12), QRegion::Ellipse); });

    m_number->setFont(OMType::number(64, OMType::Weight::regular));
    m_number->setAlignment(Qt::AlignCenter);
    // The label's frame is 49..139 from the bottom in a bottom-up view: 51..141 from the top.
    m_number->setGeometry(0, side - 49 - 90, side, 90);
    OM::setTextInk(m_number, OM::text());
    OMMotion::makeLayerBacked(m_number);
    kit::repaintOnAppearanceChange(this, [this] { OM::setTextInk(m_number, OM::text()); });

    // 33 ms between repaints. The timer only asks for a repaint and the length comes from the
    // clock, so a late tick makes the ring jump, not run slow.
    m_drainTimer->setInterval(1000 / 30);
    connect(m_drainTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

CountdownRing* CountdownRing::current()
{
    return countdownring_detail::currentRing();
}

// On a 1920 by 1080 screen at the origin this gives x = 960 - 95 = 865 and y = 540 - 95 = 445.
QRect CountdownRing::frameOn(const QRect& screenFrame)
{
    return QRect(screenFrame.x() + screenFrame.width() / 2 - side / 2,
        screenFrame.y() + screenFrame.height() / 2 - side / 2, side, side);
}

QString CountdownRing::number() const
{
    return m_number->text();
}

// A ring that is not draining stays full. With a 3 second wait, 0.75 s after the start leaves 1 -
// 0.75 / 3 = 0.75; the clamp holds the ring at 0 once the time is over.
qreal CountdownRing::strokeEnd() const
{
    if (!m_draining)
        return 1;
    // Keeps the division below from a wait of zero.
    if (m_drainSeconds <= 0)
        return 0;
    return std::clamp(1 - (OMMotion::now() - m_drainStart) / m_drainSeconds, 0.0, 1.0);
}

void CountdownRing::run(int seconds, QScreen* screen, std::function<void()> done)
{
    auto& ring = countdownring_detail::currentRing();
    if (ring) {
        // Its pending step goes with it, so its `done` never runs.
        CountdownRing* old = ring;
        ring = nullptr;
        old->hide();
        delete old;
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, side, side);
    auto* panel = new CountdownRing(frameOn(area));
    ring = panel;
    panel->show();
    WindowPolicy::raise(panel);
    OMMotion::fade(panel, 1, 0.15);
    // Under reduce motion m_draining stays false: the ring stands full and only the digits count.
    if (!OMMotion::isStill()) {
        panel->m_draining = true;
        panel->m_drainStart = OMMotion::now();
        panel->m_drainSeconds = seconds;
        panel->m_drainTimer->start();
    }
    // The first step runs at once, so the digits are set before run() returns. A count of 0 or
    // less hides the panel again straight away and still leads to `done`.
    panel->tick(seconds, std::move(done));
}

// For run(3) this shows 3, 2 and 1 a second apart; tick(0) then takes the panel away and `done`
// follows 0.12 s later.
void CountdownRing::tick(int n, std::function<void()> done)
{
    if (n >= 1) {
        m_number->setText(QString::number(n));
        OMMotion::pop(m_number);
        update();
        OMMotion::clock().after(1.0, this, [this, n, done] { tick(n - 1, done); });
        return;
    }
    m_drainTimer->stop();
    hide();
    auto& ring = countdownring_detail::currentRing();
    // Empties the slot only while it still holds this ring, so another countdown's entry is left
    // alone.
    if (ring == this)
        ring = nullptr;
    deleteLater();
    // No context object here: the panel is about to be deleted, and a step tied to it would go
    // with it. The short wait lets the hidden window leave the screen before `done` runs.
    OMMotion::clock().after(0.12, nullptr, [done] {
        if (done)
            done();
    });
}

void CountdownRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const bool composited = testAttribute(Qt::WA_TranslucentBackground);

    // The disc, with its soft shadow only where a compositor can show it.
    const QRectF disc = bounds.adjusted(6, 6, -6, -6);
    if (composited) {
        QColor shade = OM::shadow().resolve(this);
        // Ten stacked ellipses, largest first, make the soft edge: the outermost reaches 6 points
        // out at about 0.011 of the shadow's alpha, the innermost 0.6 points at about 0.109, and
        // their overlap darkens towards the disc.
        for (int i = 10; i >= 1; --i) {
            QColor c = shade;
            c.setAlphaF(shade.alphaF() * 0.12 * (1.0 - i / 11.0));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(disc.translated(0, 3).adjusted(-i * 0.6, -i * 0.6, i * 0.6, i * 0.6));
        }
    }
    p.setBrush(OM::raised().resolve(this));
    p.setPen(QPen(OM::line().resolve(this), 1));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));

    // The track, then the ring from twelve o'clock running clockwise.
    const QRectF circle = bounds.adjusted(20, 20, -20, -20);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(OM::line2().resolve(this), 8));
    p.drawEllipse(circle);
    const qreal left = strokeEnd();
    // An empty arc is skipped because its round caps would still leave a dot. With 0.75 left the
    // arc spans -4320 sixteenths, 270 degrees clockwise.
    if (left > 0) {
        QPen pen(OM::accent().resolve(this), 8);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt's angles run anticlockwise from three o'clock in 1/16 degrees.
        p.drawArc(circle, 90 * 16, -int(std::lround(left * 360 * 16)));
    }
}

} // namespace ombrel
