#pragma once

#include "recording/VideoTextStyle.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <optional>
#include <vector>

class QPainter;

namespace ombrel {

// How every caption of one video looks: the preset it came from ("Custom" once changed by hand),
// a bar across the video or a box that fits the words, where it sits, and its words' style.
struct CaptionStyle {
    QString look = QStringLiteral("TV Bar");
    bool fullWidth = true;
    QString position = QStringLiteral("Bottom"); // "Bottom", "Middle" or "Top"
    VideoTextStyle text {
        QStringLiteral("System"), 1.0, QStringLiteral("White"), QStringLiteral("Black")};

    bool operator==(const CaptionStyle&) const = default;

    // The six presets, in menu order.
    static const std::vector<CaptionStyle>& looks();
    static const std::vector<QString>& positions();
    // The style chosen last in any video editor during this run (never stored); main thread only.
    static CaptionStyle last;
};

// Lays one caption out in a video rectangle, paints it, and renders it alone for export. The
// editor's overlay and the renderer share it, so a caption keeps its proportions between the
// preview (in view points) and the movie (in pixels). Top-left origin, y down, throughout.
class CaptionPainter {
public:
    // The outline that keeps words without a background readable.
    struct Stroke {
        QColor color;
        double width = 0; // in points
    };
    struct Words {
        QString text;
        VideoTextStyle::Attributes attributes; // centred lines
        std::optional<Stroke> stroke;
    };
    struct Layout {
        QRectF box; // the background
        QRectF textRect; // where the words are drawn
        Words words;
        double radius = 0; // of the box's corners
    };
    struct Picture {
        QImage image; // the box alone, premultiplied ARGB, transparent outside the box
        QRectF box; // where it goes in the video
    };

    static Layout layout(const QString& text, const CaptionStyle& style, const QRectF& rect);
    static void paint(QPainter& painter, const Layout& layout, const CaptionStyle& style);
    // Nothing when no bitmap can be made (a video of no size).
    static std::optional<Picture> picture(
        const QString& text, const CaptionStyle& style, const QSize& videoSize);

    // The base point size of a caption in a rectangle `width` wide.
    static double pointSize(double width);
};

} // namespace ombrel
