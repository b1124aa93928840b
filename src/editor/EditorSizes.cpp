/*
 * Works out window sizes and places for the docked editor from the free area, the picture's shape
 * and the height of everything else. The presets, the first size and the segment match all go
 * through miniSize, so they agree on how a picture is fitted. Saving and reading a size are static
 * and need no screen.
 */
#include "editor/EditorSizes.h"

#include "platform/Defaults.h"

#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace ombrel {

double EditorSizes::panelWidth(double windowWidth)
{
    return std::min(widestPanel, std::max(narrowestPanel, panelShare * windowWidth));
}

// Turns a width into the height it asks for: at 900 the panel takes 300 and the insets 32, leaving
// 568 to multiply by the aspect.
double EditorSizes::needed(double width) const
{
    return (width - panelWidth(width) - 2 * pictureInsets) * pictureAspect + chromeHeight;
}

QSizeF EditorSizes::miniSize(double width) const
{
    const double available = workArea.height() - 2 * fullScreenInset;
    if (available >= needed(width))
        return {width, std::max(shortestInspector, needed(width))};
    // With aspect 1, chrome 100 and 700 available, a width of 1200 would need 908; the loop stops
    // at 930, which needs 698.
    while (width > narrowestWindow && available < needed(width))
        width -= 10;
    return {width, available};
}

QSizeF EditorSizes::ownSize(double pictureWidth) const
{
    // The width at which the picture area beside the inspector (0.3 of the window, within 300
    // to 380) is the picture's own width, its insets added.
    const double picture = pictureWidth + 2 * pictureInsets;
    double width = picture + narrowestPanel;
    if (width > narrowestPanel / panelShare)
        width = picture / (1 - panelShare);
    // Tests the width just recomputed, so the order matters: a picture area of 900 gives 1200,
    // then 1285.7, which is over 1266.7 and ends as 900 + 380 = 1280.
    if (width > widestPanel / panelShare)
        width = picture + widestPanel;
    width = std::max(narrowestWindow, std::ceil(width));
    // Then as high as that picture needs, all of it narrowed to what the free area holds.
    return miniSize(std::min(width, workArea.width() - 2 * fullScreenInset));
}

QSizeF EditorSizes::size(int segment) const
{
    if (segment >= 0 && segment < int(sizeWidths.size()))
        return miniSize(sizeWidths[size_t(segment)]);
    // Any segment outside 0 to 3 ends here, not just 4.
    return {workArea.width() - 2 * fullScreenInset, workArea.height() - 2 * fullScreenInset};
}

QRectF EditorSizes::frame(int segment, const QRectF& current) const
{
    const QSizeF wanted = size(segment);
    double x = current.center().x() > workArea.center().x() ? current.right() - wanted.width()
                                                            : current.left();
    // Screen space: bottom() is the top edge.
    double y = current.bottom() - wanted.height();
    x = std::max(x, workArea.left());
    x = std::min(x, workArea.right() - wanted.width());
    y = std::max(y, workArea.top());
    y = std::min(y, workArea.bottom() - wanted.height());
    return {QPointF(x, y), wanted};
}

int EditorSizes::matchingSegment(double width) const
{
    // Asked first, so it wins over a preset of equal width: in a free area 1224 wide, 1200 gives
    // 4, not 2.
    if (std::abs(width - (workArea.width() - 2 * fullScreenInset)) < 2)
        return fullScreen;
    for (size_t i = 0; i < sizeWidths.size(); ++i) {
        if (std::abs(miniSize(sizeWidths[i]).width() - width) < 2)
            return int(i);
    }
    return -1;
}

QString EditorSizes::sizeString(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

QSizeF EditorSizes::sizeFromString(const QString& text)
{
    // Like the size strings it reads: the first two numbers in order, 0 for a missing one.
    static const QRegularExpression number(
        QStringLiteral("[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    double parts[2] = {0, 0};
    int found = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && found < 2;) {
        const double value = it.next().captured(0).toDouble();
        // A number too large for a double counts as 0 but still uses up its place, so a height
        // never slides into the width.
        parts[found++] = std::isfinite(value) ? value : 0;
    }
    return {parts[0], parts[1]};
}

std::optional<QSizeF> EditorSizes::stored()
{
    const QVariant value = Defaults::standard().value(sizeKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // Each side is lifted by itself: "{500, 700}" comes back as 660 x 700.
    return sizeFromString(value.toString()).expandedTo(QSizeF(narrowestWindow, shortestInspector));
}

void EditorSizes::store(const QSizeF& size)
{
    Defaults::standard().set(sizeKey, sizeString(size));
}

} // namespace ombrel
