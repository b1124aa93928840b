/*
 * Turns stored settings into the colours and names of a frame. colors() and lookName() both start
 * from lookIndex(), and a negative index sends colors() to customColor() instead of the table.
 * Custom colours are stored as text written by hex() and read back by color(), which also parses
 * the table's own entries. swatch() paints whatever colours it is given and reads no setting.
 */
#include "overlays/Backdrop.h"

#include "platform/Defaults.h"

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
    // With the key gone, customColor() falls back to the first look's first colour.
    if (!color.isValid()) {
        Defaults::standard().remove(customColourKey);
        return;
    }
    Defaults::standard().set(customColourKey, hex(color));
}

// Built once, on the first call. lookKey stores a position in this table, so moving or inserting
// entries changes which look a saved index selects.
const std::vector<Backdrop::Look>& Backdrop::looks()
{
    static const std::vector<Look> table = [] {
        // The result is dereferenced unchecked, so each literal here must parse.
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
    // With eight looks, a stored 20 becomes 7, Black. lookName() clamps the same way, so name and
    // colours agree.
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
    // 6B5CFA splits into 6B, 5C and FA: red 107, green 92, blue 250.
    return QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QString Backdrop::hex(const QColor& color)
{
    // Alpha is dropped. Padding to two digits, 11 to 0B, keeps the six digits that color() needs.
    const QColor rgb = color.toRgb();
    return QStringLiteral("#%1%2%3")
        .arg(rgb.red(), 2, 16, QLatin1Char('0'))
        .arg(rgb.green(), 2, 16, QLatin1Char('0'))
        .arg(rgb.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QPixmap Backdrop::swatch(const QList<QColor>& colors, qreal devicePixelRatio)
{
    constexpr qreal side = 16;
    QPixmap pixmap(QSize(int(side * devicePixelRatio), int(side * devicePixelRatio)));
    // At ratio 2 the pixmap is 32 x 32 pixels, while the painter below still works in 16 units.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn one unit in, because the rim's pen reaches half a unit outside the circle.
    const QRectF circle = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addEllipse(circle);
    if (colors.size() >= 2) {
        // -35 degrees from the x axis, measured upwards: from the upper left to the lower right.
        const qreal angle = 35.0 * M_PI / 180.0;
        const QPointF centre = circle.center();
        const QPointF along(std::cos(angle) * side / 2, std::sin(angle) * side / 2);
        QLinearGradient gradient(centre - along, centre + along);
        // Stops are spread evenly, 0, 0.5 and 1 for three colours; the branch's minimum of two
        // keeps the divisor above zero.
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

} // namespace ombrel
