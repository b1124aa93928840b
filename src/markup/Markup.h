#pragma once

#include "markup/MarkStyle.h"
#include "markup/TileSheet.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace ombrel {

namespace hiddenarea {
class AreaCopies;
class WholeCopy;
}

namespace commentstrip {
struct Layout;
}

// The edges of a box that a drag moves; none means the whole box moves.
struct BoxEdges {
    static constexpr int left = 1;
    static constexpr int right = 2;
    static constexpr int top = 4;
    static constexpr int bottom = 8;

    int rawValue = 0;

    constexpr BoxEdges(int raw = 0)
        : rawValue(raw)
    {
    }
    constexpr bool contains(int edge) const { return (rawValue & edge) == edge; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool operator==(const BoxEdges&) const = default;

    // `rect` after dragging `edges` by (dx, dy), kept inside `bounds`; the box never gets
    // narrower or shorter than `minimum`, which wins where both cannot hold.
    static QRectF apply(BoxEdges edges, const QRectF& rect, qreal dx, qreal dy,
        const QRectF& bounds, qreal minimum = 12);
};

// Everything put on one captured picture. A value: copies (undo snapshots, the copy that
// flattening paints) never see later edits. Geometry is in picture pixels, top-left origin.
class Markup {
public:
    struct Box {
        QRectF rect;
        QString note;
        bool hides = false; // a hidden (blurred, unnumbered) area rather than a highlight box
        std::optional<QString> element; // label of the screen element the box marks
        std::optional<QPointF> notePosition; // where the user dragged the note; none: automatic
        int paper = NotePaper::current(); // read when the box is made
        std::optional<QString> tint; // a palette colour name for this box alone

        bool operator==(const Box&) const = default;
    };

    struct Drawing {
        enum class Kind { arrow, text };

        Kind kind = Kind::arrow;
        QPointF start; // arrow: the tail; label: its top-left corner
        QPointF end; // arrow: the head; label: equal to start
        QString text; // arrow: caption at the tail; label: its words
        std::optional<QString> tint;

        static QString rawValue(Kind kind);
        static std::optional<Kind> kindFromRawValue(const QString& raw);
        bool operator==(const Drawing&) const = default;
    };

    struct PageLink {
        QString url;
        bool included = true; // shown in the comment strip

        bool operator==(const PageLink&) const = default;
    };

    // Words set in a mark's label font and colour, with their measured size.
    struct LabelText {
        QString text;
        QFont font;
        QColor color;
        QSizeF size;
    };

    Markup() = default;
    // The hidden-area copy of the picture is made once, when first needed; every copy of this
    // markup shares it.
    explicit Markup(const QImage& image);
    // For a picture whose hidden-area copy already exists (or failed: a null image).
    Markup(const QImage& image, const QImage& blurred);

    const QImage& image() const { return m_image; }
    // The pixellated and blurred copy of the whole picture; null when it could not be made.
    // Hidden areas whose own block is larger (`hiddenarea::blockSize`) are painted from a copy
    // of the area alone instead.
    QImage blurred() const;

    std::vector<Box> boxes;
    std::vector<Drawing> drawings;
    QHash<int, qreal> growth; // appear progress of box i, 0 to 1; missing means 1
    QHash<int, qreal> drawingGrowth;
    QString comment;
    std::optional<QRectF> crop;
    std::vector<PageLink> links;
    QColor color; // for every mark without a tint, and the comment strip's band

    QSizeF imageSize() const;
    QRectF keptRect() const;
    bool hasAnnotations() const;

    // The first included link's url.
    std::optional<QString> address() const;
    // None empties the links; a value replaces them with that one included link.
    void setAddress(const std::optional<QString>& address);

    // Badge number: highlight boxes count 1, 2, 3 in array order; hidden areas take none.
    int number(int boxIndex) const;
    QSizeF canvasSize() const;
    QColor ink(const std::optional<QString>& tint) const;

    // Painting. `painter` is in picture pixels (one unit one pixel, y down); callers scale it
    // for display. The canvas, flattening, tiles and the steps document all paint through here.
    void paint(QPainter& painter, std::optional<int> selected = std::nullopt,
        bool frozenScreen = false, std::optional<int> editing = std::nullopt) const;
    // The finished picture: kept area plus comment strip, every mark fully shown.
    QImage flattened() const;
    std::vector<TileSheet::Tile> tiles() const;
    std::optional<QByteArray> pngData() const;

    // Label and caption geometry, shared with the canvas's hit tests and text fields.
    qreal labelFontSize() const;
    LabelText labelText(const QString& text, const std::optional<QColor>& on = std::nullopt) const;
    QRectF labelRect(const Drawing& drawing) const;
    QPointF wordsOrigin(const Drawing& drawing) const;
    std::optional<QRectF> wordsRect(const Drawing& drawing) const;

    // Where the number badge of a box at `rect` sits when fully shown: centred on its top-left
    // corner, pushed inside the kept area so it stays whole.
    QRectF badgeRect(const QRectF& rect) const;

    static QPainterPath outline(const QRectF& rect, qreal drawn);
    static qreal pop(qreal t);

    // The comment strip under the kept area.
    qreal commentFontSize() const;
    qreal stripHeight() const;

    // Notes beside their boxes (sticky and glass looks).
    qreal noteUnit() const;
    QFont noteFont(NoteLook look) const;
    QHash<int, QRectF> noteFrames(std::optional<int> editing = std::nullopt) const;
    std::optional<int> note(const QPointF& point, std::optional<int> editing = std::nullopt) const;
    std::optional<QRectF> noteTypingRect(int boxIndex) const;
    QFont noteFontForEditing() const;
    QColor noteInk(int boxIndex) const;
    // Highlight boxes in reading order after the hidden areas, with tidied notes.
    std::vector<Box> organisedBoxes() const;

private:
    // `paint` with or without its first layer, the picture itself, with the comment strip
    // laid out already or not.
    void paintLayers(QPainter& painter, std::optional<int> selected, bool frozenScreen,
        std::optional<int> editing, bool withPicture,
        const commentstrip::Layout* laidOutStrip = nullptr) const;
    // `flattened` on the calling thread.
    QImage flattenedHere() const;

    QImage m_image;
    std::shared_ptr<hiddenarea::WholeCopy> m_blurred;
    // Hidden areas too large for `m_blurred`'s blocks, each pixellated on its own.
    std::shared_ptr<hiddenarea::AreaCopies> m_areaCopies;
};

} // namespace ombrel
