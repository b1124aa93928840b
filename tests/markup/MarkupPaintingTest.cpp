/*
 * Renders marked-up pictures and compares sizes, single pixels and shapes with values worked out
 * beforehand. flattened() gives the finished bitmap with crop and strip, while painted() calls
 * paint() directly, which the tests of partly grown drawings use. ramp() supplies pixels that
 * reveal a shift, and flat() an even ground on which any mark stands out. A markup built with a
 * null second image has no blurred copy and covers hidden areas in black; one built from the
 * picture alone has such a copy. The fixture empties the shared settings first, since the note
 * look is read from them.
 */
#include "markup/HiddenAreaCopy.h"
#include "markup/Markup.h"

#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include "support/MarkupTestSupport.h"
#include <QPainter>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// A picture whose every pixel is told apart by its position, so a cut or a shift shows.
QImage ramp(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256 + y / 256) * 40 % 256));
    return image;
}

QImage flat(int width, int height, QColor color = QColor(240, 240, 240))
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

QImage painted(const Markup& markup)
{
    QImage image(markup.image().size(), QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined contents, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    markup.paint(painter);
    return image;
}

bool near(QColor a, QColor b, int tolerance = 3)
{
    // Channels are compared one by one and alpha is ignored, so this cannot tell a clear pixel
    // from a solid one.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

class MarkupPainting : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().clear(); }
};

} // namespace

TEST_F(MarkupPainting, FlattenedSizeIsKeptAreaPlusStrip)
{
    Markup markup(ramp(400, 300), QImage());
    // Nothing that makes a strip: exactly the kept area, pixel for pixel.
    markup.links = {{QStringLiteral("https://hidden.example"), false}};
    QImage result = markup.flattened();
    ASSERT_EQ(result.size(), QSize(400, 300));
    // Images of different formats never compare equal, so both sides are brought to RGB32, which
    // also leaves alpha out of the comparison.
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32),
        markup.image().convertToFormat(QImage::Format_RGB32));

    markup.comment = QStringLiteral("Under the picture");
    const qreal strip = markup.stripHeight();
    EXPECT_GT(strip, 0);
    result = markup.flattened();
    // The bitmap drops the fraction of the strip's height, while canvasSize() keeps it.
    EXPECT_EQ(result.size(), QSize(400, int(300 + strip)));
    EXPECT_EQ(markup.canvasSize(), QSizeF(400, 300 + strip));
    // The band is the highlight colour darkened by a quarter.
    const QColor band = result.pixelColor(2, 300 + 2);
    EXPECT_TRUE(near(band,
        QColor::fromRgbF(markup.color.redF() * 0.75, markup.color.greenF() * 0.75,
            markup.color.blueF() * 0.75)));

    // A crop cuts the bitmap to its whole pixels and shifts the picture to the corner.
    markup.comment.clear();
    markup.crop = QRectF(50.6, 20.2, 100.9, 80.7);
    markup.boxes = {test::markBox({0, 0, 30, 30})}; // outside the crop: cut off
    result = markup.flattened();
    ASSERT_EQ(result.size(), QSize(100, 80));
    // Result pixel (60, 40) plus the crop's corner (50.6, 20.2) is (110.6, 60.2), nearest to
    // picture pixel (111, 60). Neighbouring pixels of the ramp differ by 1, so the tolerance
    // allows for the fraction but not for a shift of several pixels.
    EXPECT_TRUE(near(result.pixelColor(60, 40), markup.image().pixelColor(111, 60), 2));
}

TEST_F(MarkupPainting, HiddenAreasShowTheBlurredCopyOrBlack)
{
    const QImage picture = ramp(300, 200);
    Markup blurred(picture);
    // A small area shows the picture's copy; a large one its own copy, with blocks of half its
    // shorter side, from its own pixels.
    blurred.boxes
        = {test::markBox({100, 50, 120, 30}, true), test::markBox({20, 100, 120, 90}, true)};
    const QImage withCopy = blurred.flattened();
    // Half of this area's shorter side is 15, below the picture's own block, so it shows the
    // shared copy at the same coordinates.
    EXPECT_EQ(withCopy.pixelColor(160, 65), blurred.blurred().pixelColor(160, 65));
    // Half of 90 gives the block of 45. Picture pixel (80, 145) less the area's corner (20, 100)
    // is pixel (60, 45) of the area's own copy.
    const QImage own = hiddenarea::make(picture.copy(20, 100, 120, 90), 45);
    EXPECT_EQ(withCopy.pixelColor(80, 145), own.pixelColor(60, 45));
    // Shows that the two copies really differ here, without which the check above would prove
    // nothing.
    EXPECT_NE(withCopy.pixelColor(80, 145), blurred.blurred().pixelColor(80, 145));
    EXPECT_EQ(withCopy.pixelColor(20, 20), picture.pixelColor(20, 20)) << "outside stays sharp";

    Markup without(picture, QImage());
    without.boxes = blurred.boxes;
    const QImage black = without.flattened();
    EXPECT_EQ(black.pixelColor(160, 65), QColor(Qt::black));
    EXPECT_EQ(black.pixelColor(80, 145), QColor(Qt::black));
    // The very first pixel of the area must be fully black, as a softened edge would let the
    // picture show through.
    EXPECT_EQ(black.pixelColor(100, 50), QColor(Qt::black)) << "square corners, not faded";
    EXPECT_EQ(black.pixelColor(99, 49), picture.pixelColor(99, 49));
}

TEST_F(MarkupPainting, BadgeStaysWholeInsideTheKeptArea)
{
    Markup markup(flat(400, 300), QImage());
    markup.color = QColor(200, 30, 30);
    markup.boxes = {test::markBox({0, 0, 100, 80})};
    // The expected diameter of the badge: 400 / 46 is about 8.7, so the minimum of 26 applies, and
    // 26 * 1.05 = 27.3.
    const qreal d = std::max(400 / 46.0, 26.0) * 1.05;
    const QImage result = markup.flattened();
    // Centred on the box's corner the badge would be cut in four; clamped, its left part
    // lies at the kept area's corner.
    EXPECT_TRUE(near(result.pixelColor(4, int(d / 2)), markup.color, 30));
    EXPECT_TRUE(near(result.pixelColor(int(d / 2), 4), markup.color, 30));
    // Three pixels past the diameter on both axes lies outside the badge, which shows that it was
    // moved inwards and not enlarged.
    EXPECT_FALSE(near(result.pixelColor(int(d) + 3, int(d) + 3), markup.color, 30));
}

TEST_F(MarkupPainting, BadgePopAndOutlineProgress)
{
    struct Pop {
        qreal t, scale;
    };
    // The badge stays at scale 0 until 0.45. In the remaining 0.55 it overshoots to 1.18 at 70
    // percent, since 0.45 + 0.55 * 0.7 = 0.835, and settles at 1.
    for (const Pop& p : {Pop {0, 0}, Pop {0.45, 0}, Pop {0.835, 1.18}, Pop {1, 1}}) {
        EXPECT_NEAR(Markup::pop(p.t), p.scale, 1e-9) << p.t;
    }
    // Halfway to the peak the scale is half of 1.18, so the rise is linear.
    EXPECT_NEAR(Markup::pop(0.45 + 0.55 * 0.35), 0.59, 1e-9);

    const QRectF rect(10, 20, 100, 50); // perimeter 300
    struct Outline {
        qreal drawn;
        qreal length;
        QPointF end;
    };
    // The outline starts at the top left corner and runs clockwise. At 0.9 it has covered 270 of
    // 300: 100 along the top, 50 down, 100 back along the bottom and 20 up the left side, ending
    // at (10, 50). A negative progress is treated as 0.
    const Outline cases[] = {{0, 0, {10, 20}}, {0.25, 75, {85, 20}}, {0.5, 150, {110, 70}},
        {0.9, 270, {10, 50}}, {-1, 0, {10, 20}}};
    for (const Outline& c : cases) {
        const QPainterPath path = Markup::outline(rect, c.drawn);
        EXPECT_NEAR(path.length(), c.length, 1e-6) << c.drawn;
        EXPECT_EQ(path.currentPosition(), c.end) << c.drawn;
    }
    EXPECT_NEAR(Markup::outline(rect, 1).length(), 300, 1e-6);
}

TEST_F(MarkupPainting, ArrowsGrowFromTheirTail)
{
    const QImage picture = flat(400, 200, Qt::white);
    Markup markup(picture, QImage());
    markup.color = QColor(0, 0, 255);
    markup.drawings = {{Markup::Drawing::Kind::arrow, {40, 100}, {360, 100}, {}, {}}};
    // The key is the drawing's index. At 0.5 the arrow from x 40 to x 360 reaches x 200, so x 100
    // is painted and x 300 is still bare.
    markup.drawingGrowth.insert(0, 0.5);
    const QImage half = painted(markup);
    EXPECT_TRUE(near(half.pixelColor(100, 100), markup.color, 10));
    EXPECT_EQ(half.pixelColor(300, 100), QColor(Qt::white)) << "beyond the drawn half";

    // A zero-length arrow, caption and all, draws nothing.
    Markup point(picture, QImage());
    point.drawings = {{Markup::Drawing::Kind::arrow, {50, 50}, {50, 50}, QStringLiteral("Hi"), {}}};
    EXPECT_EQ(point.flattened().convertToFormat(QImage::Format_RGB32),
        picture.convertToFormat(QImage::Format_RGB32));

    // A label at progress 0 is invisible.
    Markup label(picture, QImage());
    label.drawings = {{Markup::Drawing::Kind::text, {50, 50}, {50, 50}, QStringLiteral("Hi"), {}}};
    // Progress 0 is what hides the label; its start and end are the same point in any case.
    label.drawingGrowth.insert(0, 0);
    EXPECT_EQ(painted(label).convertToFormat(QImage::Format_RGB32),
        picture.convertToFormat(QImage::Format_RGB32));
}

TEST_F(MarkupPainting, CaptionSitsBehindTheTailWhateverTheDirection)
{
    Markup markup(flat(1000, 800), QImage());
    const qreal gap = 0.3 * markup.labelFontSize();
    const QPointF tail(500, 400);
    struct Case {
        const char* what;
        QPointF head;
    };
    for (const Case& c : {Case {"right", {700, 400}}, Case {"left", {300, 400}},
             Case {"down", {500, 600}}, Case {"up", {500, 200}}, Case {"diagonal", {650, 550}}}) {
        const Markup::Drawing arrow {
            Markup::Drawing::Kind::arrow, tail, c.head, QStringLiteral("Caption"), {}};
        const auto rect = markup.wordsRect(arrow);
        ASSERT_TRUE(rect) << c.what;
        // A vector of length 1 from tail to head, so the products below measure distances in
        // pixels.
        const QPointF direction = (c.head - tail) / QLineF(tail, c.head).length();
        // Its centre is on the line extended backwards...
        const QPointF toCentre = rect->center() - tail;
        // The cross product is the distance of the centre from the arrow's line, and a negative
        // dot product puts it on the far side of the tail from the head.
        EXPECT_NEAR(toCentre.x() * direction.y() - toCentre.y() * direction.x(), 0, 1e-6) << c.what;
        EXPECT_LT(QPointF::dotProduct(toCentre, direction), 0) << c.what;
        // ...and the line meets its edge the gap away from the tail.
        const QPointF meet = tail - gap * direction;
        // A point inside the slightly grown rectangle but outside the slightly shrunk one lies on
        // the edge. For the arrow to the right that is the middle of the caption's right side, one
        // gap left of the tail.
        EXPECT_TRUE(rect->adjusted(-0.01, -0.01, 0.01, 0.01).contains(meet)) << c.what;
        EXPECT_FALSE(rect->adjusted(0.01, 0.01, -0.01, -0.01).contains(meet)) << c.what;
    }
    // A label's words are its rectangle; an arrow without caption has none.
    const Markup::Drawing label {Markup::Drawing::Kind::text, {10, 10}, {10, 10}, "Hi", {}};
    EXPECT_EQ(markup.wordsRect(label), markup.labelRect(label));
    EXPECT_EQ(markup.labelRect(label).topLeft(), QPointF(10, 10));
    EXPECT_FALSE(markup.wordsRect({Markup::Drawing::Kind::arrow, {0, 0}, {9, 9}, {}, {}}));
}

TEST_F(MarkupPainting, TilesCutHighlightBoxesFromTheBarePicture)
{
    const QImage picture = ramp(300, 200);
    Markup markup(picture);
    markup.boxes = {test::markBox({10, 10, 50, 40}, false, QStringLiteral("first")),
        test::markBox({100, 100, 60, 60}, true),
        test::markBox({400, 400, 20, 20}, false), // outside the picture: no tile
        test::markBox({280.5, 150, 40, 80}, false)};
    markup.boxes[0].element = QStringLiteral("Button “OK”");
    // Replaces the rectangle given above, so this tile is cut from within the hidden area at (100,
    // 100).
    markup.boxes[3].rect = QRectF(120, 110, 30, 20); // inside the hidden area
    markup.comment = QStringLiteral("not on tiles");
    markup.crop = QRectF(0, 0, 50, 50);
    const auto tiles = markup.tiles();
    // The crop keeps just the top left 50x50, yet the second tile lies wholly outside it and is
    // still made. Tiles ignore the crop.
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].number, 1);
    EXPECT_EQ(tiles[0].title, QStringLiteral("Button “OK”"));
    EXPECT_EQ(tiles[0].note, QStringLiteral("first"));
    EXPECT_EQ(tiles[1].number, 3) << "numbers skip the box outside the picture";
    // The size is the box's own, although the box reaches x 60 and the crop ends at 50.
    ASSERT_EQ(tiles[0].image.size(), QSize(50, 40));
    // No outline or badge on the cut-out; the hidden area stays hidden.
    EXPECT_EQ(tiles[0].image.pixelColor(0, 0), picture.pixelColor(10, 10));
    // Tile pixel (5, 5) is picture pixel (125, 115), which is (25, 15) within the hidden area. The
    // block of 30 is half of that area's side of 60.
    EXPECT_EQ(tiles[1].image.pixelColor(5, 5),
        hiddenarea::make(picture.copy(100, 100, 60, 60), 30).pixelColor(25, 15));
}

TEST_F(MarkupPainting, EveryNoteLookPaintsForAPerson)
{
    // Pictures for a person to look at; the checks are only that each look paints notes.
    QImage scene = flat(1200, 800, QColor(226, 232, 244));
    {
        QPainter painter(&scene);
        QFont font;
        font.setPixelSize(18);
        painter.setFont(font);
        for (int y = 40; y < 800; y += 40)
            painter.drawText(30, y, QStringLiteral("Account number 1234-5678-9012 and words"));
    }
    // The same scene without marks serves as the reference for what lies under the notes. It is
    // made once, since no look can change it.
    const QImage bare = [&] {
        Markup plain(scene, QImage());
        return plain.flattened();
    }();
    for (NoteLook look : NoteLook::allCases) {
        // Must come before flattened(), which lays out the notes by the stored look.
        NoteLook::setCurrent(look);
        Markup markup(scene);
        markup.boxes
            = {test::markBox({80, 60, 300, 80}, false, QStringLiteral("Click here to start")),
                test::markBox({30, 300, 500, 60}, true, QStringLiteral("secret")),
                test::markBox({700, 420, 200, 120}),
                test::markBox({650, 80, 400, 100}, false,
                    QStringLiteral("A longer note that wraps over a few lines"))};
        markup.boxes[2].element = QStringLiteral("Button “Send”");
        markup.boxes[2].tint = QStringLiteral("Pink");
        markup.drawings
            = {{Markup::Drawing::Kind::arrow, {300, 600}, {500, 480}, QStringLiteral("Look"), {}},
                {Markup::Drawing::Kind::text, {100, 700}, {100, 700}, QStringLiteral("A label"),
                    QStringLiteral("Green")}};
        markup.comment = QStringLiteral("The comment under the picture.");
        markup.links = {{QStringLiteral("https://example.org/a/page"), true}};
        const QImage result = markup.flattened();
        ASSERT_FALSE(result.isNull());
        result.save(
            test::outputDir(QStringLiteral("markup")) + "/looks-" + look.rawValue() + ".png");
        // The place right of the first box holds a note in the sticky and glass looks only.
        const QColor beside = result.pixelColor(300, 200);
        // No box covers (300, 200): the first ends at y 140 and the hidden one starts at y 300, so
        // a change there comes from a note. The equality works both ways: the list look must leave
        // the spot within 8 of the bare scene, and the other looks must change it by more.
        EXPECT_EQ(look == NoteLook::list, near(beside, bare.pixelColor(300, 200), 8))
            << look.rawValue().toStdString();
    }
}
