/*
 * Draws a circular score gauge and a row of three dots. setScore stores the optional value,
 * refreshes the accessible name and asks for a repaint; the paint handler then works out stroke,
 * arc and digits from the current size and score, so no drawing state has to be kept in step.
 * Colour, geometry and sweep are static functions that need no widget. Both widgets hold an
 * appearance observation whose callback repaints them.
 */
#include "kit/OMScoreRing.h"

#include "kit/KitAccessibility.h"
#include "kit/OMLanguage.h"
#include "kit/OMType.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace ombrel {

std::function<QString(int)> OMScoreRing::spoken = [](int score) {
    return QCoreApplication::translate("family", "Score %1 out of 100").arg(score);
};
QString OMScoreRing::noScore = QCoreApplication::translate("family", "No score yet");

OMScoreRing::OMScoreRing(QWidget* parent)
    : QWidget(parent)
{
    kit::setAccessibleRole("ombrel::OMScoreRing", QAccessible::ProgressBar);
    setAccessibleName(noScore);
    // The QPointer turns null when the ring is destroyed, so a notification arriving after that
    // does nothing.
    QPointer<OMScoreRing> self(this);
    m_appearanceWatch = OM::onAppearanceChange([self] {
        if (self)
            self->update();
    });
}

void OMScoreRing::setScore(std::optional<int> score)
{
    m_score = score;
    setAccessibleName(score ? spoken(*score) : noScore);
    update();
}

const OMColor& OMScoreRing::color(int score)
{
    if (score <= 39)
        return OM::danger();
    if (score > 69)
        return OM::ok();
    return OM::warn();
}

OMScoreRing::Geometry OMScoreRing::geometry(const QSizeF& size)
{
    // The shorter side rules, which keeps the ring round in an oblong view. The radius runs to the
    // middle of the stroke: at 96 by 96 the stroke is 7.68 and the radius 44.16, so the outer edge
    // lands at 48, exactly on the border.
    const double side = std::min(size.width(), size.height());
    const double lw = 0.08 * side;
    return {side, lw, (side - lw) / 2, 0.3 * side};
}

double OMScoreRing::sweepDegrees(int score)
{
    // Each point is 3.6 degrees: 50 gives 180, and 120 is clamped to a full 360.
    return 3.6 * std::clamp(score, 0, 100);
}

QString OMScoreRing::text(int score)
{
    return OMLanguage::n(score);
}

void OMScoreRing::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry(size());
    const QPointF c = QRectF(rect()).center();
    const QRectF circle(c.x() - g.radius, c.y() - g.radius, 2 * g.radius, 2 * g.radius);

    p.setPen(QPen(OM::line2().resolve(), g.lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    // Without a score the bare track stays, with no arc and no number.
    if (!m_score)
        return;

    // From the top, clockwise (Qt's negative span).
    QPen arc(color(*m_score).resolve(), g.lineWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // drawArc counts in sixteenths of a degree, so a score of 25 gives a span of -1440.
    const int span = qRound(-sweepDegrees(*m_score) * 16);
    if (span != 0)
        p.drawArc(circle, 90 * 16, span);

    QFont font = OMType::number(g.fontSize, OMType::Weight::semibold);
    // A pixel size must be above zero, and a very small ring would round to 0.
    font.setPixelSize(std::max(1, qRound(g.fontSize)));
    p.setFont(font);
    p.setPen(OM::text().resolve());
    const QString label = text(*m_score);
    const QFontMetricsF fm(font);
    const QRectF box(c.x() - fm.horizontalAdvance(label) / 2, c.y() - fm.height() / 2,
        fm.horizontalAdvance(label), fm.height());
    p.drawText(box, Qt::AlignCenter, label);
}

OMDots::OMDots(QWidget* parent)
    : QWidget(parent)
{
    QPointer<OMDots> self(this);
    m_appearanceWatch = OM::onAppearanceChange([self] {
        if (self)
            self->update();
    });
}

std::array<QRectF, 3> OMDots::dots(const QSizeF& size)
{
    // The dots are as wide as the view is high, centred at the quarter points: 40 by 8 gives left
    // edges at 6, 16 and 26.
    const double d = size.height();
    const double w = size.width();
    // Bottoms on the view's bottom edge; with the dots as tall as the view they fill it.
    const double top = size.height() - d;
    return {QRectF(w / 4 - d / 2, top, d, d), QRectF(w / 2 - d / 2, top, d, d),
        QRectF(3 * w / 4 - d / 2, top, d, d)};
}

void OMDots::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OM::line2().resolve());
    for (const QRectF& r : dots(size()))
        p.drawEllipse(r);
}

} // namespace ombrel
