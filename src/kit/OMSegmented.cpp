/*
 * Lays out one checkable button per title and slides a pill behind the chosen one. A click goes
 * through pick to select, which records the index, places the pill and marks the buttons, and then
 * onChange runs. The parent paints track, shadow and pill, and the segments paint only symbol and
 * text on top. m_selected is the shared state: the pill's place and the chosen marks are both
 * derived from it, so they need refreshing after it changes.
 */
#include "kit/OMSegmented.h"

#include "kit/KitAccessibility.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ombrel {

namespace {

constexpr int symbolSize = 12;
constexpr int symbolGap = 4;

QFont segmentFont(bool chosen)
{
    return chosen ? OMType::label() : OMType::system(12, OMType::Weight::regular);
}

} // namespace

OMSegmented::Segment::Segment(
    const QString& title, std::optional<QString> symbol, int tag, QWidget* parent)
    : QAbstractButton(parent)
    , m_baseTitle(title)
    , m_symbol(std::move(symbol))
    , m_tag(tag)
{
    setText(paddedTitle(title));
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(title.trimmed());
}

void OMSegmented::Segment::setChosen(bool chosen)
{
    m_chosen = chosen;
    // Rebuilt on every paint, so padding never accumulates.
    setText(paddedTitle(m_baseTitle));
    setChecked(chosen);
    update();
}

QSize OMSegmented::Segment::sizeHint() const
{
    // Measured in the chosen font whatever the state, so that choosing a segment does not change
    // its preferred width.
    const QFontMetricsF fm(segmentFont(true));
    double w = fm.horizontalAdvance(paddedTitle(m_baseTitle));
    if (m_symbol)
        w += symbolSize + symbolGap;
    return {int(std::ceil(w)), 26};
}

void OMSegmented::Segment::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = (m_chosen ? OM::text() : OM::text2()).resolve(this);
    const QFont font = segmentFont(m_chosen);
    const QFontMetricsF fm(font);
    const QString title = text();
    double contentWidth = fm.horizontalAdvance(title);
    if (m_symbol)
        contentWidth += symbolSize + symbolGap;
    // Symbol, gap and text are centred as one block: in a width of 100 with 60 of content, x
    // starts at 20 and the text after a symbol at 36.
    double x = (width() - contentWidth) / 2;
    if (m_symbol) {
        const QRectF target(x, (height() - symbolSize) / 2.0, symbolSize, symbolSize);
        if (const auto image = OMSymbol::image(*m_symbol, symbolSize, OMType::Weight::medium))
            image->paint(p, target, ink);
        x += symbolSize + symbolGap;
    }
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x, 0, fm.horizontalAdvance(title) + 1, height()), Qt::AlignVCenter, title);
}

OMSegmented::OMSegmented(const QStringList& titles,
    const std::optional<std::vector<std::optional<QString>>>& symbols, int selected,
    QWidget* parent)
    : QWidget(parent)
    , m_selected(selected)
{
    kit::setAccessibleRole("ombrel::OMSegmented", QAccessible::Grouping);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(2, 2, 2, 2);
    setFixedHeight(30);
    for (int i = 0; i < titles.size(); ++i) {
        std::optional<QString> symbol;
        // A list shorter than the titles leaves the remaining segments without a symbol.
        if (symbols && size_t(i) < symbols->size())
            symbol = (*symbols)[size_t(i)];
        auto* button = new Segment(titles[i], symbol, i, this);
        connect(button, &QAbstractButton::clicked, this, [this, i] { pick(i); });
        row->addWidget(button);
        m_buttons.append(button);
    }
    QPointer<OMSegmented> self(this);
    m_appearanceWatch = OM::onAppearanceChange([self] {
        if (self)
            self->paint();
    });
    paint();
}

OMSegmented::~OMSegmented() = default;

QString OMSegmented::paddedTitle(const QString& title)
{
    return QStringLiteral("  ") + title.trimmed() + QStringLiteral("  ");
}

QEasingCurve OMSegmented::pillCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The second control point lies above 1, so the value runs past the end before settling: about
    // 63% of the way through the time it is near 1.02.
    curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.25, 1.1), QPointF(1, 1));
    return curve;
}

bool OMSegmented::isPillMoving() const
{
    return m_pillMove && m_pillMove->state() == QAbstractAnimation::Running;
}

void OMSegmented::select(int index, bool animated)
{
    m_selected = index;
    // A duration of 0 makes placePill jump instead of slide.
    placePill(animated && !OMMotion::isStill() ? 0.2 : 0);
    paint();
}

void OMSegmented::pick(int tag)
{
    // The new state is in place before onChange runs, so a handler that asks for selected() gets
    // the new index.
    select(tag, true);
    if (onChange)
        onChange(tag);
}

void OMSegmented::placePill(double duration)
{
    // An index out of range leaves the pill's rectangle alone; paintEvent checks the same range
    // and draws no pill.
    if (m_selected < 0 || m_selected >= m_buttons.size())
        return;
    // Pending layout changes have to be applied first, or the segment's geometry could be stale.
    layout()->activate();
    m_pillTarget = QRectF(m_buttons[m_selected]->geometry());
    if (m_pillMove) {
        // A slide under way is dropped, but m_pill keeps its last position, so the next slide
        // starts from where the pill is seen.
        m_pillMove->stop();
        delete m_pillMove;
        m_pillMove = nullptr;
    }
    // The first placement has no earlier rectangle to slide from, so it is set directly.
    if (duration <= 0 || m_pill.isNull()) {
        m_pill = m_pillTarget;
        update();
        return;
    }
    m_pillMove = new QVariantAnimation(this);
    m_pillMove->setStartValue(m_pill);
    m_pillMove->setEndValue(m_pillTarget);
    // Seconds become milliseconds: 0.2 gives 200.
    m_pillMove->setDuration(int(duration * 1000));
    m_pillMove->setEasingCurve(pillCurve());
    connect(m_pillMove, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pill = v.toRectF();
        update();
    });
    m_pillMove->start();
}

void OMSegmented::paint()
{
    // A click toggles a checkable button's own state, so clicking the chosen segment unchecks it;
    // this pass checks it again.
    for (Segment* button : m_buttons)
        button->setChosen(button->tag() == m_selected);
    update();
}

void OMSegmented::followLayout()
{
    // The pill follows resizing without animating; a slide under way keeps going to the
    // segment's new place.
    if (isPillMoving() && m_selected >= 0 && m_selected < m_buttons.size()) {
        // Only the end value changes, so the running slide keeps its clock and its start.
        layout()->activate();
        m_pillTarget = QRectF(m_buttons[m_selected]->geometry());
        m_pillMove->setEndValue(m_pillTarget);
        return;
    }
    placePill(0);
}

void OMSegmented::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followLayout();
}

bool OMSegmented::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Segments can move without the control being resized, for example after a size hint changes,
    // so these events also re-place the pill.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        followLayout();
    return handled;
}

void OMSegmented::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline inside the widget.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(OM::line().resolve(this), 1));
    p.setBrush(OM::sunken().resolve(this));
    p.drawRoundedRect(track, 9, 9);

    if (m_pill.isNull() || m_selected < 0 || m_selected >= m_buttons.size())
        return;
    // A soft shadow one pixel below the pill.
    QColor shade = OM::shadow().resolve(this);
    shade.setAlphaF(shade.alphaF() * 0.35 * 0.5);
    p.setPen(Qt::NoPen);
    // Two translucent layers overlap to soften the edge: the first reaches 1 px beyond the pill
    // with radius 8, the second 0.5 px with radius 7.5.
    for (int spread = 2; spread >= 1; --spread) {
        p.setBrush(shade);
        p.drawRoundedRect(m_pill.translated(0, 1).adjusted(
                              -spread * 0.5, -spread * 0.5, spread * 0.5, spread * 0.5),
            7 + spread * 0.5, 7 + spread * 0.5);
    }
    p.setBrush(OM::raised().resolve(this));
    p.drawRoundedRect(m_pill, 7, 7);
}

} // namespace ombrel
