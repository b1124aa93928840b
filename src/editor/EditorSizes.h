#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace ombrel {

// The docked editor's window sizes: the rule that makes the first picture fit beside the
// inspector, the five sizes of the size control, and the remembered size. Plain geometry in
// screen space (y up), so the rules are checked without a window.
class EditorSizes {
public:
    // The window widths of "Small", "Medium", "Large" and "Extra large"; 660 is also the
    // docked window's least width.
    static constexpr std::array<double, 4> sizeWidths {660, 900, 1200, 1500};
    // The fifth size: the whole free area less this much on every side.
    static constexpr int fullScreen = 4;
    static constexpr double fullScreenInset = 12;
    // Free room around the picture on every side of the docked canvas.
    static constexpr double pictureInsets = 16;
    static constexpr double panelShare = 0.3;
    static constexpr double narrowestPanel = 300;
    static constexpr double widestPanel = 380;
    // The least height of the docked window (its minimum size is 660 x this).
    static constexpr double shortestInspector = 460;
    static constexpr double narrowestWindow = 660;
    // The remembered size, as "{width, height}".
    static inline const QString sizeKey = QStringLiteral("miniPanelSizeV3");
    static inline const std::array<QString, 5> sizeNames {QStringLiteral("Small"),
        QStringLiteral("Medium"), QStringLiteral("Large"), QStringLiteral("Extra large"),
        QStringLiteral("Full screen")};

    // The inspector's width for a window width: 0.3 of it, within 300 to 380.
    static double panelWidth(double windowWidth);

    // `workArea`: the free screen area; `pictureAspect`: the first picture's height over its
    // width; `chromeHeight`: the window's height that is not picture.
    EditorSizes(const QRectF& workArea, double pictureAspect, double chromeHeight)
        : workArea(workArea)
        , pictureAspect(pictureAspect)
        , chromeHeight(chromeHeight)
    {
    }

    // The window size for a wanted width: as high as the picture needs (never below 460);
    // where the free height is too short, that height, and the width narrowed in steps of 10
    // (not below 660) until the picture fits.
    QSizeF miniSize(double width) const;
    // The window size that shows a picture `pictureWidth` points wide at its own size, as far
    // as the free area allows (else as large as it allows), never below the least size: the
    // first size of a docked editor without a remembered one.
    QSizeF ownSize(double pictureWidth) const;
    // The size of a size segment (0 to 4).
    QSizeF size(int segment) const;
    // The window's frame after choosing a segment: it keeps its top edge, and its right edge
    // when it stands right of the area's middle (else its left), pushed back inside the area.
    QRectF frame(int segment, const QRectF& current) const;
    // The segment that matches a window width: the first preset whose fitted width is within 2
    // of it, the full-screen segment when it spans the free width less 24; -1 for none.
    int matchingSegment(double width) const;

    // The stored size in its "{width, height}" form, and back. A value that is not a size reads
    // as 0 x 0, which the window's minimum size then lifts to 660 x 460.
    static QString sizeString(const QSizeF& size);
    static QSizeF sizeFromString(const QString& text);
    // The remembered size, when one is stored; never below the docked window's minimum.
    static std::optional<QSizeF> stored();
    static void store(const QSizeF& size);

    QRectF workArea;
    double pictureAspect = 1;
    double chromeHeight = 0;

private:
    double needed(double width) const;
};

} // namespace ombrel
