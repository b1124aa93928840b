/*
 * Shows a row of tool buttons and animates the change from one chosen tool to another. Each
 * segment holds a reveal value that sets both its width and how its symbol and name are painted. A
 * click or a call to setSelectedSegment changes m_selected, and paint then brings the segments in
 * line, moving their reveals directly or through one shared animation. A click also runs onChange
 * afterwards.
 */
#include "editor/views/ToolStrip.h"

#include "editor/views/ToolGroup.h"

#include "kit/KitAccessibility.h"
#include "kit/KitSurface.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace toolstrip_detail {

constexpr qreal symbolSize = 15;
constexpr int buttonHeight = 26;
constexpr int segmentMinimumWidth = 28;
constexpr qreal leading = 6.5;

} // namespace toolstrip_detail

ToolStripSegment::ToolStripSegment(
    const QString& name, const QString& symbol, int tag, QWidget* parent)
    : QAbstractButton(parent)
    , m_name(name)
    , m_symbol(symbol)
    , m_tag(tag)
{
    setCheckable(true);
    setAccessibleName(name);
    setFont(OMType::label());
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(toolstrip_detail::buttonHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ToolStripSegment::title() const
{
    // The spaces are part of the measured width: the leading one parts the name from the symbol,
    // the trailing two keep it off the right edge.
    return QStringLiteral(" ") + m_name + QStringLiteral("  ");
}

void ToolStripSegment::setChosen(bool chosen)
{
    m_chosen = chosen;
    // nextCheckState is empty, so a click does not toggle the button and the checked state changes
    // here, in step with m_chosen.
    setChecked(chosen);
    update();
}

void ToolStripSegment::setReveal(qreal reveal)
{
    m_reveal = reveal;
    // The width in sizeHint depends on the reveal, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize ToolStripSegment::sizeHint() const
{
    using namespace toolstrip_detail;
    const qreal titleWidth = QFontMetricsF(OMType::label()).horizontalAdvance(title());
    // Symbol and margins take 15 + 2 * 6.5 = 28; a title 40 wide at reveal 0.5 adds 20, giving 48.
    // A reveal below 0, which the overshoot gives the name going out, adds nothing.
    const qreal width = std::max<qreal>(segmentMinimumWidth, symbolSize + 2 * leading)
        + std::max<qreal>(0, m_reveal) * titleWidth;
    return {int(std::ceil(width)), buttonHeight};
}

void ToolStripSegment::paintEvent(QPaintEvent*)
{
    using namespace toolstrip_detail;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OM::DrawingScope scope(this);
    const QRectF bounds = rect();
    const qreal radius = OMRadius::control - 2;
    if (m_chosen) {
        QColor shadow = OM::shadow().resolve(this);
        shadow.setAlphaF(shadow.alphaF() * 0.35);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(bounds.adjusted(0.5, 1.5, -0.5, 0.5), radius, radius);
        painter.setBrush(OM::raised().resolve(this));
        // One pixel shorter than the segment, which leaves the shadow showing below it.
        painter.drawRoundedRect(bounds.adjusted(0, 0, 0, -1), radius, radius);
    }
    const QColor tint = (m_chosen ? OM::accentText() : OM::text2()).resolve(this);
    // The width may overshoot, but the opacity and the symbol's position stay within their end
    // values.
    const qreal revealed = std::clamp<qreal>(m_reveal, 0, 1);
    // Unchosen, the symbol sits in the middle; chosen, it leads and the title follows it.
    const qreal restX = (bounds.width() - symbolSize) / 2;
    // At width 48 and reveal 0.5 the middle position is 16.5, so the symbol sits at 11.5, halfway
    // to the leading 6.5.
    const qreal symbolX = restX + (leading - restX) * revealed;
    kit::drawSymbol(painter,
        QRectF(symbolX, (bounds.height() - symbolSize) / 2, symbolSize, symbolSize), m_symbol,
        symbolSize, OMType::Weight::regular, tint);
    if (revealed > 0) {
        painter.setOpacity(revealed);
        painter.setPen(OM::accentText().resolve(this));
        painter.setFont(font());
        painter.drawText(QRectF(symbolX + symbolSize, 0, bounds.width(), bounds.height()),
            Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title());
    }
}

ToolStrip::ToolStrip(
    const QStringList& names, const QStringList& symbols, const QStringList& tips, QWidget* parent)
    : QWidget(parent)
    , m_names(names)
{
    kit::setAccessibleRole("ombrel::ToolStrip", QAccessible::Grouping);
    kit::setAccessibleRole("ombrel::ToolStripSegment", QAccessible::RadioButton);
    setAccessibleName(QStringLiteral("Tools"));
    auto* row = new QHBoxLayout(this);
    // With 2 above and below, the 26 px buttons fill the strip's fixed 30.
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (int i = 0; i < names.size(); ++i) {
        // value(i) yields an empty string when the symbol or tip list is shorter than the names.
        auto* button = new ToolStripSegment(names[i], symbols.value(i), i, this);
        button->setToolTip(tips.value(i));
        connect(button, &QAbstractButton::clicked, this, [this, button] { picked(button); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        m_buttons.append(button);
    }
    setFixedHeight(fixedHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::repaintOnAppearanceChange(this);
    paint(false);
}

ToolStrip::~ToolStrip() = default;

void ToolStrip::setSelectedSegment(int segment)
{
    if (segment == m_selected)
        return;
    m_selected = segment;
    paint(true);
}

std::optional<QString> ToolStrip::label(int segment) const
{
    if (segment < 0 || segment >= m_names.size())
        return std::nullopt;
    return m_names[segment];
}

void ToolStrip::paint(bool animated)
{
    // Stopping early does not emit finished, so the old targets are not applied over the new ones.
    if (m_motion) {
        m_motion->stop();
        m_motion->deleteLater();
        m_motion = nullptr;
    }
    struct Move {
        ToolStripSegment* button;
        qreal from;
        qreal to;
    };
    std::vector<Move> moves;
    for (ToolStripSegment* button : m_buttons) {
        const bool chosen = button->tag() == m_selected;
        button->setChosen(chosen);
        // Starting from the current reveal lets a selection made mid-movement carry on without a
        // jump.
        moves.push_back({button, button->reveal(), chosen ? 1.0 : 0.0});
    }
    if (!animated || OMMotion::isStill() || !isVisible()) {
        for (const Move& move : moves)
            move.button->setReveal(move.to);
        update();
        return;
    }
    // One movement for the whole strip: the chosen name grows in as the old one goes, with a
    // slight overshoot, and the row around it follows.
    m_motion = new QVariantAnimation(this);
    m_motion->setStartValue(0.0);
    m_motion->setEndValue(1.0);
    m_motion->setDuration(int(OMMotion::base * 1000));
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The second control point lies above 1, so the value passes 1 before it settles there.
    curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.25, 1.1), QPointF(1, 1));
    m_motion->setEasingCurve(curve);
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this, moves](const QVariant& v) {
        const qreal t = v.toReal();
        for (const Move& move : moves)
            move.button->setReveal(move.from + (move.to - move.from) * t);
        // Activating the parent's layout at each step makes the neighbours move with the strip
        // instead of at a later event.
        if (parentWidget() && parentWidget()->layout())
            parentWidget()->layout()->activate();
    });
    connect(m_motion, &QVariantAnimation::finished, this, [this, moves] {
        for (const Move& move : moves)
            move.button->setReveal(move.to);
    });
    m_motion->start();
    update();
}

void ToolStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ToolGroup::paintSunken(painter, rect(), this);
}

void ToolStrip::picked(ToolStripSegment* button)
{
    OMMotion::press(button);
    // The selection changes first, so onChange can read the new selectedSegment.
    setSelectedSegment(button->tag());
    if (onChange)
        onChange();
}

} // namespace ombrel
