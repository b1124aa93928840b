/*
 * Draws this week's sent pictures as bands that flow from one source bar to the places they went,
 * inside a card with a counting number and a caption. The card takes the counts once, when built,
 * and hands them to the view. Each paint lays the bands out again and keeps their outlines, which
 * the pointer is later tested against; a change of the band under it goes through onHover to the
 * caption. playIn() starts the growth, and timed steps carry it on by raising m_shown until it
 * reaches 1.
 */
#include "sending/SendFlow.h"

#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "sending/CompanyLogo.h"
#include "sending/SendLog.h"

#include <QDateTime>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace sendflow_detail {

// In pixels: the source bar covers x 92 to 104 with the total to its left, the last 156 are kept
// for names and numbers, and the gap separates the bands at their right ends only.
constexpr qreal margin = 12;
constexpr qreal gap = 8;
constexpr qreal sourceX = 92;
constexpr qreal sourceWidth = 12;
constexpr qreal rightRoom = 156;
constexpr double playSeconds = 1.4;
constexpr double frameSeconds = 1.0 / 60;

const QString otherPlace = QStringLiteral("Other");

QColor alpha(QColor colour, qreal a)
{
    colour.setAlphaF(a);
    return colour;
}

} // namespace sendflow_detail

const std::vector<OMColor>& DataPalette::series()
{
    static const std::vector<OMColor> colours = {
        OM::either(OM::rgb(0x4F5BFF), OM::rgb(0x5B67FF)),
        OM::either(OM::rgb(0xB8741A), OM::rgb(0xC27F28)),
        OM::either(OM::rgb(0x0E8FA3), OM::rgb(0x2A9DAE)),
        OM::either(OM::rgb(0x7462E8), OM::rgb(0x8B7CF6)),
        OM::either(OM::rgb(0x1F8F5F), OM::rgb(0x2FA371)),
    };
    return colours;
}

const OMColor& DataPalette::other()
{
    static const OMColor grey = OM::either(OM::rgb(0x9AA0AB), OM::rgb(0x6C717C));
    return grey;
}

const OMColor& DataPalette::color(const QString& place, int index)
{
    if (place == sendflow_detail::otherPlace)
        return other();
    // Colours repeat after five places: index 7 gives 2. Adding 5 keeps a negative index in range,
    // as C++ leaves -1 % 5 at -1; the result is then 4.
    return series()[size_t(((index % 5) + 5) % 5)];
}

// ---------------------------------------------------------------------------------------------

SendFlowView::SendFlowView(QWidget* parent)
    : QWidget(parent)
    , m_started(OMMotion::now())
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(chartHeight);
    setAccessibleName(spoken());
    kit::repaintOnAppearanceChange(this);
}

SendFlowView::~SendFlowView()
{
    m_playing = false;
}

void SendFlowView::setParts(std::vector<Part> parts)
{
    m_parts = std::move(parts);
    setAccessibleName(spoken());
    update();
}

qint64 SendFlowView::total() const
{
    qint64 sum = 0;
    for (const Part& part : m_parts)
        sum += part.count;
    return sum;
}

QString SendFlowView::spoken() const
{
    const qint64 sum = total();
    if (sum <= 0 || m_parts.empty())
        return QStringLiteral("No pictures sent this week yet");
    QStringList each;
    for (const Part& part : m_parts)
        each.append(part.place + QLatin1Char(' ') + QString::number(part.count));
    return QString::number(sum) + QStringLiteral(" pictures sent this week: ")
        + each.join(QStringLiteral(", "));
}

int SendFlowView::percent(qint64 count, qint64 total)
{
    // Each share is rounded on its own, so three equal parts read 33% each and add up to 99. A
    // total of 0 is treated as 1 to avoid dividing by zero.
    return int(std::round(double(count) * 100.0 / double(std::max<qint64>(total, 1))));
}

QString SendFlowView::valueText(qint64 count, qint64 total)
{
    return QString::number(count) + QStringLiteral(" \u00B7 ")
        + QString::number(percent(count, total)) + QLatin1Char('%');
}

QString SendFlowView::tipText() const
{
    if (!m_hovered || size_t(*m_hovered) >= m_parts.size())
        return QString::number(total()) + QStringLiteral(" pictures sent this week");
    const Part& part = m_parts[size_t(*m_hovered)];
    return part.place + QStringLiteral(": ") + QString::number(part.count)
        + QStringLiteral(" pictures, ") + QString::number(percent(part.count, total()))
        + QLatin1Char('%');
}

// Bands touch at the source and stand 8 px apart at the right, so the scale comes from the height
// left after margins and gaps. Parts of 3 and 1 in a 400 by 132 view give (132 - 24 - 8) / 4 = 25
// px a picture: the first band is 75 px thick from 12 on both sides, the second 25 px thick, from
// 87 on the left and 95 on the right, where it ends at 120, exactly at the lower margin. Both run
// from x 104 to 244.
std::vector<SendFlowView::Band> SendFlowView::layout(
    const std::vector<Part>& parts, const QSizeF& size)
{
    using namespace sendflow_detail;
    const int n = int(parts.size());
    qint64 sum = 0;
    for (const Part& part : parts)
        sum += part.count;
    const qreal per
        = (size.height() - 2 * margin - gap * std::max(n - 1, 0)) / qreal(std::max<qint64>(sum, 1));
    std::vector<Band> bands;
    qreal a = margin;
    qreal b = margin;
    for (const Part& part : parts) {
        Band band;
        band.a = a;
        band.b = b;
        band.thickness = qreal(part.count) * per;
        band.x0 = sourceX + sourceWidth;
        band.x1 = size.width() - rightRoom;
        a += band.thickness;
        b += band.thickness + gap;
        bands.push_back(band);
    }
    return bands;
}

QPainterPath SendFlowView::outline(const Band& band)
{
    // The control points lie level with the ends, 45% of the way in, so a band leaves and arrives
    // horizontally. The lower edge is the upper one moved down by the thickness, which keeps the
    // band equally tall along its length.
    const qreal c = 0.45 * (band.x1 - band.x0);
    QPainterPath path;
    path.moveTo(band.x0, band.a);
    path.cubicTo(band.x0 + c, band.a, band.x1 - c, band.b, band.x1, band.b);
    path.lineTo(band.x1, band.b + band.thickness);
    path.cubicTo(band.x1 - c, band.b + band.thickness, band.x0 + c, band.a + band.thickness,
        band.x0, band.a + band.thickness);
    path.closeSubpath();
    return path;
}

// Later bands start later, and each slows towards its end. Band 0 is full at `shown` 0.625; band 2
// starts at 0.15 and is full at 0.775. Halfway, at p 0.5, the result is already 1 - 0.125 = 0.875.
qreal SendFlowView::growth(qreal shown, int index)
{
    const qreal p = shown * 1.6 - 0.12 * index;
    if (p <= 0)
        return 0;
    if (p >= 1)
        return 1;
    return 1 - std::pow(1 - p, 3);
}

void SendFlowView::paintEvent(QPaintEvent*)
{
    using namespace sendflow_detail;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // Refilled below in the order of m_parts, so an index found in it by pointerAt() also names
    // the part.
    m_bandPaths.clear();

    // The source bar and the total beside it.
    QPainterPath source;
    source.addRoundedRect(QRectF(sourceX, margin, sourceWidth, h - 2 * margin), 4, 4);
    p.fillPath(source, alpha(OM::text().resolve(this), 0.85));
    const QString totalText = QString::number(total()) + QStringLiteral(" pictures");
    p.setFont(OMType::bodyStrong());
    // The total is wrapped to 80 px to fit left of the bar; the measured size then centres it on
    // the bar's height.
    const QRectF measured = p.boundingRect(QRectF(0, 0, 80, 60), Qt::TextWordWrap, totalText);
    p.setPen(OM::text().resolve(this));
    p.drawText(QRectF(sourceX - 10 - measured.width(),
                   margin + (h - 2 * margin) / 2 - measured.height() / 2, measured.width() + 1,
                   measured.height()),
        Qt::TextWordWrap | Qt::AlignRight, totalText);

    const std::vector<Band> bands = layout(m_parts, QSizeF(w, h));
    const qint64 sum = total();
    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& band = bands[i];
        const Part& part = m_parts[i];
        QColor colour = DataPalette::color(part.place, int(i)).resolve(this).toRgb();
        if (!colour.isValid())
            colour = Qt::gray;
        const qreal e = growth(m_shown, int(i));
        const QPainterPath shape = outline(band);
        m_bandPaths.push_back(shape);
        const bool lit = !m_hovered || *m_hovered == int(i);

        p.save();
        // The shape never changes while growing; a clip uncovers it from the left. With e at
        // 0.875, a band from 104 to 244 shows up to 226.5.
        p.setClipRect(QRectF(0, 0, band.x0 + (band.x1 - band.x0) * e, h));
        // A soft shadow under the band, then its gradient from the source to its end.
        for (int spread = 3; spread >= 1; --spread) {
            p.fillPath(shape.translated(0, 2 + spread * 0.5), alpha(colour, 0.28 / 3 / spread));
        }
        QLinearGradient gradient(band.x0, 0, band.x1, 0);
        gradient.setColorAt(0, alpha(colour, lit ? 0.32 : 0.12));
        gradient.setColorAt(1, alpha(colour, lit ? 0.95 : 0.35));
        p.fillPath(shape, gradient);
        p.restore();

        // The end cap, tile and texts wait until the band has practically arrived; drawn earlier,
        // they would float beyond its visible tip.
        if (e <= 0.98)
            continue;
        // A small or empty part still gets an end cap 2 px tall, and its labels are centred on
        // that.
        const qreal s = std::max<qreal>(2, band.thickness);
        const qreal middle = band.b + s / 2;
        QPainterPath end;
        end.addRoundedRect(QRectF(band.x1, band.b, 10, s), 3, 3);
        p.fillPath(end, colour);
        const bool other = part.place == otherPlace;
        CompanyLogo::paintTile(p, QRectF(band.x1 + 16, middle - 8, 16, 16),
            CompanyLogo::icon(part.place), QStringLiteral("ellipsis.bubble"),
            other ? QString() : part.place, this);
        p.setFont(OMType::bodyStrong());
        p.setPen(OM::text().resolve(this));
        const qreal nameWidth = p.fontMetrics().horizontalAdvance(part.place);
        p.drawText(QRectF(band.x1 + 38, middle - 10, nameWidth + 2, 20),
            Qt::AlignLeft | Qt::AlignVCenter, part.place);
        p.setFont(OMType::number(12, OMType::Weight::medium));
        p.setPen(OM::text2().resolve(this));
        // Numbers start 64 px after the name does, so short names leave them in one column; a name
        // wider than 56 px pushes them on, to keep 8 px between.
        p.drawText(QRectF(band.x1 + 38 + std::max<qreal>(64, nameWidth + 8), middle - 10, 100, 20),
            Qt::AlignLeft | Qt::AlignVCenter, valueText(part.count, sum));
    }
}

void SendFlowView::playIn()
{
    m_playing = false;
    // A new number makes a step still scheduled from an earlier run return without effect, so two
    // chains never advance together.
    ++m_run;
    if (OMMotion::isStill()) {
        m_shown = 1;
        update();
        return;
    }
    m_shown = 0;
    m_started = OMMotion::now();
    m_playing = true;
    update();
    step(m_run);
}

void SendFlowView::step(quint64 run)
{
    // Each step schedules the next. Progress comes from the time elapsed, not from counted frames,
    // so delayed steps do not lengthen it: 0.7 of the 1.4 seconds gives 0.5.
    OMMotion::clock().after(sendflow_detail::frameSeconds, this, [this, run] {
        if (!m_playing || run != m_run)
            return;
        m_shown = std::min((OMMotion::now() - m_started) / sendflow_detail::playSeconds, 1.0);
        update();
        if (m_shown >= 1) {
            m_playing = false;
            return;
        }
        step(run);
    });
}

void SendFlowView::setHovered(std::optional<int> index)
{
    // Moves within one band stop here, so repaints and onHover happen only on a change.
    if (index == m_hovered)
        return;
    m_hovered = index;
    update();
    if (onHover)
        onHover(index ? std::optional(m_parts[size_t(*index)]) : std::nullopt);
}

void SendFlowView::pointerAt(const QPointF& point)
{
    std::optional<int> found;
    for (size_t i = 0; i < m_bandPaths.size(); ++i) {
        if (m_bandPaths[i].contains(point)) {
            found = int(i);
            break;
        }
    }
    setHovered(found);
    setToolTip(tipText());
}

void SendFlowView::pointerLeft()
{
    setHovered(std::nullopt);
}

void SendFlowView::mouseMoveEvent(QMouseEvent* event)
{
    pointerAt(event->position());
}

void SendFlowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    pointerLeft();
}

void SendFlowView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    playIn();
}

// ---------------------------------------------------------------------------------------------

QString SendFlowCard::captionFor(const std::optional<SendFlowView::Part>& part, qint64 total)
{
    if (total <= 0)
        return QStringLiteral("Nothing sent this week yet. Pictures you send to a chat show up "
                              "here, by where they went.");
    if (!part)
        return QStringLiteral("Where they went. Point at a band to see its numbers.");
    return part->place + QStringLiteral(": ") + QString::number(part->count)
        + (part->count == 1 ? QStringLiteral(" picture, ") : QStringLiteral(" pictures, "))
        + QString::number(SendFlowView::percent(part->count, total))
        + QStringLiteral("% of this week's.");
}

SendFlowCard::SendFlowCard(
    std::optional<std::vector<std::pair<QString, qint64>>> parts, QWidget* parent)
    : QWidget(parent)
    , m_flow(new SendFlowView)
    , m_number(new QLabel(QStringLiteral("0")))
    , m_caption(new QLabel)
{
    // Only a missing list reads the log; a given but empty one means a week with nothing sent.
    const std::vector<std::pair<QString, qint64>> week
        = parts ? *parts : SendLog::thisWeek(QDateTime::currentDateTimeUtc());
    std::vector<SendFlowView::Part> flowParts;
    qint64 total = 0;
    for (const auto& [place, count] : week) {
        flowParts.push_back({place, count});
        total += count;
    }

    const OMType::OverlineText overline
        = OMType::overlineText(QStringLiteral("Pictures sent this week"));
    auto* title = new QLabel(overline.text);
    title->setFont(overline.font);
    kit::setTextColor(title, overline.color);

    m_number->setFont(OMType::number(34, OMType::Weight::semibold));
    kit::setTextColor(m_number, OM::text());
    m_number->setAccessibleName(QStringLiteral("Pictures sent this week"));
    m_number->setToolTip(QString::number(total) + QStringLiteral(" pictures sent this week"));

    m_caption->setFont(OMType::small());
    kit::setTextColor(m_caption, OM::text2());
    wrapsWords(m_caption, 0, false);
    m_caption->setText(captionFor(std::nullopt, total));

    m_flow->setParts(flowParts);
    m_flow->setToolTip(m_flow->spoken());
    // The callback is kept by the view, so it holds the label through a QPointer and does nothing
    // once the label is gone.
    QPointer<QLabel> caption(m_caption);
    m_flow->onHover = [caption, total](const std::optional<SendFlowView::Part>& part) {
        if (caption)
            caption->setText(captionFor(part, total));
    };
    m_flow->setVisible(total > 0);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(title, 0, Qt::AlignLeft);
    stack->addWidget(m_number, 0, Qt::AlignLeft);
    stack->addWidget(m_caption);
    stack->addSpacing(12 - 4);
    stack->addWidget(m_flow);
}

void SendFlowCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The number and the chart play on the first show only; showing the card again leaves them as
    // they are.
    if (m_played || !window())
        return;
    m_played = true;
    const qint64 total = m_flow->total();
    if (OMMotion::isStill()) {
        m_number->setText(QString::number(total));
        return;
    }
    m_number->setText(QStringLiteral("0"));
    // Values on the way up may be fractions, so they are rounded to whole pictures; the tooltip
    // has the final number from the start.
    OMMotion::countUp(
        m_number, double(total),
        [](double value) { return QString::number(qint64(std::round(value))); }, 1.0);
    m_flow->playIn();
}

} // namespace ombrel
