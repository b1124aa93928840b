#include "markup/Backdrop.h"

#include "kit/OM.h"
#include "markup/SoftShadow.h"
#include "platform/Defaults.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ombrel {

bool Backdrop::isOn()
{
    return Defaults::standard().boolValue(onKey, false);
}

void Backdrop::setOn(bool on)
{
    Defaults::standard().set(onKey, on);
}

int Backdrop::lookIndex()
{
    const QVariant stored = Defaults::standard().value(lookKey);
    bool ok = false;
    const double value = stored.toDouble(&ok);
    // A stored value that is not a whole number reads as the first look.
    if (!ok || stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::Bool
        || std::floor(value) != value || std::abs(value) > 1e9)
        return 0;
    return int(value);
}

void Backdrop::setLookIndex(int index)
{
    Defaults::standard().set(lookKey, index);
}

QColor Backdrop::customColor()
{
    const QVariant stored = Defaults::standard().value(customColourKey);
    if (stored.typeId() == QMetaType::QString) {
        if (auto color = Backdrop::color(stored.toString()))
            return *color;
    }
    return looks().front().colors.front();
}

void Backdrop::setCustomColor(const QColor& color)
{
    // A colour without an sRGB form is not stored, so the next read falls back to the first look.
    if (const std::optional<QString> text = OM::hexText(color))
        Defaults::standard().set(customColourKey, *text);
    else
        Defaults::standard().remove(customColourKey);
}

const std::vector<Backdrop::Look>& Backdrop::looks()
{
    static const std::vector<Look> table = [] {
        const auto c = [](const char* hex) { return *Backdrop::color(QString::fromLatin1(hex)); };
        return std::vector<Look> {
            {QStringLiteral("Violet Sky"), {c("6B5CFA"), c("299EFA")}},
            {QStringLiteral("Sunset"), {c("FF7A59"), c("F2416B")}},
            {QStringLiteral("Ocean"), {c("1E3C72"), c("2A9DF4")}},
            {QStringLiteral("Mint"), {c("43E097"), c("2BB5C8")}},
            {QStringLiteral("Peach"), {c("FFD6A5"), c("FF9F9F")}},
            {QStringLiteral("Graphite"), {c("3A3F4B"), c("16181D")}},
            {QStringLiteral("White"), {c("F5F6F8")}},
            {QStringLiteral("Black"), {c("0B0C0F")}},
        };
    }();
    return table;
}

QList<QColor> Backdrop::colors()
{
    const int index = lookIndex();
    if (index < 0)
        return {customColor()};
    return looks()[size_t(std::min<int>(index, int(looks().size()) - 1))].colors;
}

QString Backdrop::lookName()
{
    const int index = lookIndex();
    if (index < 0)
        return QStringLiteral("your colour");
    return looks()[size_t(std::min<int>(index, int(looks().size()) - 1))].name;
}

std::optional<QColor> Backdrop::color(const QString& hex)
{
    QString text = hex;
    const auto trimmable = [](QChar c) { return c == u'#' || c == u' '; };
    while (!text.isEmpty() && trimmable(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && trimmable(text.back()))
        text.chop(1);
    if (text.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QPixmap Backdrop::swatch(const QList<QColor>& colors, qreal devicePixelRatio)
{
    constexpr qreal side = 16;
    QPixmap pixmap(QSize(int(side * devicePixelRatio), int(side * devicePixelRatio)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addEllipse(circle);
    if (colors.size() >= 2) {
        // -35 degrees from the x axis, measured upwards: from the upper left to the lower right.
        const qreal angle = 35.0 * M_PI / 180.0;
        const QPointF centre = circle.center();
        const QPointF along(std::cos(angle) * side / 2, std::sin(angle) * side / 2);
        QLinearGradient gradient(centre - along, centre + along);
        for (int i = 0; i < colors.size(); ++i)
            gradient.setColorAt(qreal(i) / (colors.size() - 1), colors[i]);
        painter.fillPath(path, gradient);
    } else if (!colors.isEmpty()) {
        painter.fillPath(path, colors.front());
    }
    painter.setPen(QPen(QColor(255, 255, 255, 102), 1));
    painter.drawEllipse(circle);
    return pixmap;
}

int Backdrop::padding(const QSizeF& size)
{
    // std::lround rounds halves away from zero.
    return int(std::lround(0.07 * std::max(size.width(), size.height())));
}

qreal Backdrop::corner(const QSizeF& size)
{
    return std::max(8.0, 0.018 * std::min(size.width(), size.height()));
}

Backdrop::Frame Backdrop::savedFrame(const QSize& picture)
{
    const qreal p = padding(picture);
    const QSizeF framed(picture.width() + 2 * p, picture.height() + 2 * p);
    // Top left to bottom right; the shadow falls downwards.
    return {QLineF(QPointF(0, 0), QPointF(framed.width(), framed.height())), corner(picture),
        QPointF(0, 0.18 * p), 0.5 * p};
}

Backdrop::Frame Backdrop::previewFrame(const QRectF& bounds)
{
    // -35 degrees counter-clockwise from the x axis of the canvas, whose y runs downwards: the
    // line rises to the right on screen. It spans the bounds' extent along that direction.
    const qreal angle = -35.0 * M_PI / 180.0;
    const QPointF direction(std::cos(angle), std::sin(angle));
    const qreal half = std::abs(bounds.width() / 2 * direction.x())
        + std::abs(bounds.height() / 2 * direction.y());
    const QPointF centre = bounds.center();
    return {QLineF(centre - direction * half, centre + direction * half), 10, QPointF(0, 6), 18};
}

QPainterPath Backdrop::paintFrame(QPainter& painter, const QRectF& bounds, const QRectF& picture,
    const Frame& frame, const QList<QColor>& colors)
{
    // The picture's corners never round off more than half the shorter side of a very small
    // picture.
    const qreal radius = std::min(frame.radius, std::min(picture.width(), picture.height()) / 2);
    QPainterPath outline;
    outline.addRoundedRect(picture, radius, radius);
    if (colors.isEmpty())
        return outline;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Two stops, the one colour of a plain look twice.
    QLinearGradient gradient(frame.gradient.p1(), frame.gradient.p2());
    gradient.setColorAt(0, colors.front());
    gradient.setColorAt(1, colors.size() >= 2 ? colors[1] : colors.front());
    gradient.setSpread(QGradient::PadSpread);
    painter.fillRect(bounds, gradient);

    // The black shape lies under the picture, so only its shadow shows around it.
    softShadow(painter, outline, frame.shadowOffset, frame.shadowBlur, QColor(0, 0, 0, 115));
    painter.fillPath(outline, Qt::black);
    painter.restore();
    return outline;
}

std::optional<QImage> Backdrop::apply(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    const QSize size = picture.size();
    const int p = padding(size);
    QImage framed(size.width() + 2 * p, size.height() + 2 * p, QImage::Format_ARGB32_Premultiplied);
    if (framed.isNull())
        return std::nullopt;
    framed.setColorSpace(QColorSpace::SRgb);
    framed.fill(Qt::transparent);
    const QRectF place(p, p, size.width(), size.height());
    QPainter painter(&framed);
    const QPainterPath outline
        = paintFrame(painter, QRectF(framed.rect()), place, savedFrame(size), colors());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline);
    // Unscaled: one picture pixel to one pixel, whatever the picture's pixel ratio says.
    QImage plain = picture;
    plain.setDevicePixelRatio(1);
    painter.drawImage(place.topLeft(), plain);
    painter.end();
    return framed;
}

void Backdrop::paintPreview(QPainter& painter, const QRectF& bounds, const QRectF& picture)
{
    paintFrame(painter, bounds, picture, previewFrame(bounds), colors());
}

} // namespace ombrel
