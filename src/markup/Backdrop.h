#pragma once

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace ombrel {

// The optional gradient frame put around pictures when they are saved, sent and copied: its
// three settings, the ready-made looks, the small swatch menus show, the framed picture and the
// canvas's preview of it. Settings are read at every use, so a change made anywhere is seen at
// the next read.
class Backdrop {
public:
    struct Look {
        QString name;
        QList<QColor> colors; // one colour, or a gradient's start and end

        bool operator==(const Look&) const = default;
    };

    static inline const QString onKey = QStringLiteral("backdropOn");
    static inline const QString lookKey = QStringLiteral("backdropLook");
    static inline const QString customColourKey = QStringLiteral("backdropCustomColour");

    static bool isOn();
    static void setOn(bool on);
    // An index into looks(); any negative value means the user's own colour. Not clamped.
    static int lookIndex();
    static void setLookIndex(int index);
    // The user's own colour; the first colour of the first look when none is stored or the
    // stored text does not read.
    static QColor customColor();
    static void setCustomColor(const QColor& color);

    static const std::vector<Look>& looks();
    // The colours of the current look: the custom colour alone for a negative index, else the
    // look at the index clamped into the table.
    static QList<QColor> colors();
    // "your colour" for a negative index, else the current look's name.
    static QString lookName();

    // "#RRGGBB" read leniently: number signs and spaces around it are ignored; exactly six
    // hexadecimal digits must remain.
    static std::optional<QColor> color(const QString& hex);

    // A 16 x 16 round swatch of the colours (a gradient for two) with a light rim, for menus.
    static QPixmap swatch(const QList<QColor>& colors, qreal devicePixelRatio = 2);

    // The room around a picture of this size: 7 % of its longer side, rounded half away from
    // zero. The framed picture is the size plus twice this on each axis.
    static int padding(const QSizeF& size);
    // The picture's corner radius: 1.8 % of its shorter side, at least 8.
    static qreal corner(const QSizeF& size);

    // How one frame is drawn: the gradient's line, the picture's rounded outline and the shadow
    // it casts (offset in Qt's y-down space).
    struct Frame {
        QLineF gradient;
        qreal radius = 0;
        QPointF shadowOffset;
        qreal shadowBlur = 0;
        bool operator==(const Frame&) const = default;
    };
    // The frame of the saved picture: proportional to the picture, the gradient from the top
    // left corner to the bottom right one of the framed size.
    static Frame savedFrame(const QSize& picture);
    // The canvas's preview: fixed on-screen values (radius 10, shadow blur 18 and 6 points down)
    // and the swatch's gradient angle, across `bounds`.
    static Frame previewFrame(const QRectF& bounds);

    // The picture set on the current look with the saved frame: padding() more on every side,
    // sRGB, 8 bits a component. None when the bitmap cannot be made or there is no picture.
    static std::optional<QImage> apply(const QImage& picture);
    // Paints the preview behind the picture rectangle into `painter`, which paints on the
    // canvas (top-down view coordinates); the canvas then paints the picture over it.
    static void paintPreview(QPainter& painter, const QRectF& bounds, const QRectF& picture);
    // What both draw: the colours' gradient (one colour is a flat fill) over `bounds` and the
    // picture's rounded shape in black casting its shadow, for the picture to be drawn over.
    // Gives that rounded outline.
    static QPainterPath paintFrame(QPainter& painter, const QRectF& bounds, const QRectF& picture,
        const Frame& frame, const QList<QColor>& colors);
};

} // namespace ombrel
