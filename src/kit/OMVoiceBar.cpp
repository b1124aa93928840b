/*
 * Draws a 40 px recording strip, with a dot and level bars on the left and a clock and buttons on
 * the right. Layout works from the right: placeControls() anchors the buttons and the clock, then
 * layoutBars() reads the clock's left edge and fits the bars before it. start() resets the state
 * and runs the timer, push() feeds in levels, and stop() and finish() end the clock before calling
 * the owner back. paintEvent() draws from m_shown and m_opacities, which layoutBars() and its
 * slide animation keep up to date.
 */
#include "kit/OMVoiceBar.h"

#include "kit/OMButton.h"
#include "kit/OMIconButton.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

// The red dot: a small view of its own so it can pulse.
class VoiceDot : public QWidget {
public:
    explicit VoiceDot(QWidget* parent)
        : QWidget(parent)
    {
        // Presses on the dot pass through to the bar beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        OM::DrawingScope scope(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(OM::record().resolve(this));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

QRectF lerp(const QRectF& a, const QRectF& b, double t)
{
    return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
        a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t};
}

} // namespace

// A negative count becomes 0, which gives a strip without level bars. The clock does not run until
// start(). Without a done text no button is made and doneButton() stays null.
OMVoiceBar::OMVoiceBar(int count, const std::optional<QString>& done, QWidget* parent)
    : QWidget(parent)
    , m_levels(size_t(std::max(count, 0)), floor)
    , m_count(std::max(count, 0))
    , m_started(OMMotion::now())
{
    setFixedHeight(40);

    m_stack = new QWidget(this);
    auto* row = new QHBoxLayout(m_stack);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_stopButton = new OMIconButton(QStringLiteral("stop.fill"),
        QCoreApplication::translate("family", "Stop recording"), 28, {}, m_stack);
    connect(m_stopButton, &QAbstractButton::clicked, this, [this] { stop(); });
    row->addWidget(m_stopButton);
    if (done) {
        m_doneButton
            = new OMButton(*done, OMButton::Kind::primary, OMButton::Size::small, {}, {}, m_stack);
        connect(m_doneButton, &QAbstractButton::clicked, this, [this] { finish(); });
        row->addWidget(m_doneButton);
    }

    m_dot = new VoiceDot(this);
    m_time = new OMLabel(QStringLiteral("0:00"), OMType::number(12, OMType::Weight::medium),
        OM::text2(), 1, std::nullopt, this);
    m_time->setWordWrap(false);

    setAccessibleName(QCoreApplication::translate("family", "Recording"));
    QPointer<OMVoiceBar> self(this);
    // paintEvent() resolves its colours each time, so a change of appearance needs only a repaint.
    // The QPointer turns a call after the bar's destruction into a no-op.
    m_appearanceWatch = OM::onAppearanceChange([self] {
        if (self)
            self->paint();
    });
    paint();
    placeControls();
}

OMVoiceBar::~OMVoiceBar()
{
    if (m_clock)
        m_clock->stop();
}

// -25 dB gives (-25 + 50) / 50 = 0.5.
double OMVoiceBar::level(float decibels)
{
    const float value = (decibels + 50.0f) / 50.0f;
    return double(std::clamp(value, 0.0f, 1.0f));
}

// Fractions are cut off, so 65.9 reads 1:05; a negative time reads 0:00.
QString OMVoiceBar::clockText(double seconds)
{
    const qint64 s = qint64(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Bars share the space from x = 26 to 12 px left of the clock. With the clock at 218, height 40
// and 36 levels, right is 206, the step 5 and the bar width 2.5. A full level is 26 high; the
// floor level (0.04 x 26 = 1.04) is raised to 3 so that silence still shows.
std::optional<OMVoiceBar::Layout> OMVoiceBar::layoutFor(
    const QRectF& bounds, double clockMinX, const std::vector<double>& levels)
{
    const double right = clockMinX - 12;
    if (right <= 26)
        return std::nullopt;
    Layout out;
    const double midY = bounds.center().y();
    out.dot = QRectF(12, midY - 4, 8, 8);
    const int count = int(levels.size());
    if (count == 0)
        return out;
    const double step = (right - 26) / count;
    const double barWidth = std::max(0.5 * step, 2.0);
    for (int i = 0; i < count; ++i) {
        const double h = std::max((bounds.height() - 14) * levels[size_t(i)], 3.0);
        out.bars.emplace_back(26 + step * i, midY - h / 2, barWidth, h);
        // Fades from 1 at the newest level to 0.35 at the oldest. max() avoids a division by zero
        // for a single bar, which gets 0.35.
        out.opacities.push_back(0.35 + 0.65 * i / std::max(count - 1, 1));
    }
    return out;
}

void OMVoiceBar::start()
{
    m_started = OMMotion::now();
    std::fill(m_levels.begin(), m_levels.end(), floor);
    // A second start() replaces the running timer instead of adding another.
    if (m_clock) {
        m_clock->stop();
        m_clock->deleteLater();
    }
    m_clock = new QTimer(this);
    m_clock->setInterval(250);
    QPointer<OMVoiceBar> self(this);
    connect(m_clock, &QTimer::timeout, this, [self] {
        if (self)
            self->tick();
    });
    m_clock->start();
    m_time->setText(clockText(0));
    OMMotion::pulse(m_dot, true);
    OMMotion::popIn(this, QPointF(1, 0.5));
    // The clock label must be in place first, since layoutBars() measures up to its left edge.
    placeControls();
    layoutBars(false);
}

void OMVoiceBar::tick()
{
    m_time->setText(clockText(OMMotion::now() - m_started));
    // The label is right-aligned, so wider text, as from 9:59 to 10:00, moves its left edge; the
    // bars follow at their next layout.
    placeControls();
}

void OMVoiceBar::push(double level)
{
    if (m_levels.empty())
        return;
    m_levels.erase(m_levels.begin());
    m_levels.push_back(std::clamp(level, floor, 1.0));
    layoutBars(true);
}

void OMVoiceBar::stop()
{
    // The clock ends first, so isClockRunning() is already false inside the owner's callback.
    finishClock();
    if (onStop)
        onStop();
}

void OMVoiceBar::finish()
{
    finishClock();
    if (onDone)
        onDone();
}

void OMVoiceBar::finishClock()
{
    if (m_clock) {
        m_clock->stop();
        m_clock->deleteLater();
        m_clock = nullptr;
    }
    OMMotion::pulse(m_dot, false);
}

void OMVoiceBar::placeControls()
{
    const QSize stackSize = m_stack->sizeHint();
    const int stackX = width() - 6 - stackSize.width();
    m_stack->setGeometry(
        stackX, (height() - stackSize.height()) / 2, stackSize.width(), stackSize.height());
    const QSize timeSize = m_time->sizeHint();
    m_time->setGeometry(stackX - 10 - timeSize.width(), (height() - timeSize.height()) / 2,
        timeSize.width(), timeSize.height());
}

void OMVoiceBar::layoutBars(bool animated)
{
    const std::optional<Layout> layout
        = layoutFor(QRectF(rect()), m_time->geometry().x(), m_levels);
    // Without room, nothing is touched: the last bars, and a slide still under way, carry on.
    if (!layout)
        return;
    m_dot->setGeometry(layout->dot.toRect());
    m_opacities = layout->opacities;
    if (m_slide) {
        m_slide->stop();
        delete m_slide;
        m_slide = nullptr;
    }
    // The slide uses one index for m_shown, m_from and m_target, so their lengths must match. The
    // first layout finds m_shown empty and is set at once.
    const bool slide = animated && !OMMotion::isStill() && m_shown.size() == layout->bars.size();
    if (!slide) {
        m_shown = layout->bars;
        update();
        return;
    }
    // Starting from the frames on screen lets a push during the previous 80 ms slide continue
    // without a jump. At an unchanged width the bars keep their x, and each height moves to its
    // right neighbour's level.
    m_from = m_shown;
    m_target = layout->bars;
    m_slide = new QVariantAnimation(this);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    m_slide->setDuration(80);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        for (size_t i = 0; i < m_shown.size(); ++i)
            m_shown[i] = lerp(m_from[i], m_target[i], t);
        update();
    });
    m_slide->start();
}

void OMVoiceBar::paint()
{
    m_time->update();
    m_dot->update();
    update();
}

void OMVoiceBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeControls();
    layoutBars(false);
}

void OMVoiceBar::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(OM::line().resolve(this), 1));
    p.setBrush(OM::sunken().resolve(this));
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(Qt::NoPen);
    const QColor ink = OM::text().resolve(this);
    for (size_t i = 0; i < m_shown.size() && i < m_opacities.size(); ++i) {
        QColor c = ink;
        c.setAlphaF(c.alphaF() * m_opacities[i]);
        p.setBrush(c);
        p.drawRoundedRect(m_shown[i], 1.5, 1.5);
    }
}

} // namespace ombrel
