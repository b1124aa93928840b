/*
 * Checks the backdrop put behind a picture: which look the stored settings select, how large the
 * frame around the picture becomes, and what the saved image and the on-screen preview look like.
 * The chosen look and custom colour live in the shared defaults, so the tests write there,
 * directly or through the setters, and then ask for colours or an image. Painted results are
 * judged by single pixels picked from the frame's geometry.
 */
#include "markup/Backdrop.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace ombrel;

namespace {

class BackdropTest : public ::testing::Test {
protected:
    // Clears the whole store before and after, so no look or colour passes from one test to
    // another, and none is left for tests elsewhere.
    void SetUp() override { Defaults::standard().clear(); }
    void TearDown() override { Defaults::standard().clear(); }
};

} // namespace

TEST_F(BackdropTest, LookIndexAndNameFromWhatIsStored)
{
    EXPECT_FALSE(Backdrop::isOn());
    // A number past the table keeps its own index but takes the last look's name and colours, and
    // a negative one means the custom colour. A value of another type, even the text "2", counts
    // as unset and gives look 0.
    struct Case {
        QVariant stored;
        int index;
        QString name;
        int colours;
    } cases[] = {
        {QVariant(), 0, "Violet Sky", 2},
        {12, 12, "Black", 1}, // past the table: the last look
        {-3, -3, "your colour", 1},
        {"2", 0, "Violet Sky", 2}, // not an integer
        {2.5, 0, "Violet Sky", 2},
        {2, 2, "Ocean", 2},
    };
    for (const Case& c : cases) {
        // Names the stored value when a check inside the loop fails.
        SCOPED_TRACE(c.stored.toString().toStdString());
        Defaults::standard().set(Backdrop::lookKey, c.stored);
        EXPECT_EQ(Backdrop::lookIndex(), c.index);
        EXPECT_EQ(Backdrop::lookName(), c.name);
        EXPECT_EQ(Backdrop::colors().size(), c.colours);
    }
    EXPECT_EQ(Backdrop::looks().size(), 8u);
}

TEST_F(BackdropTest, CustomColourReadsLenientlyAndFallsBackToTheFirstLook)
{
    const QColor violet = QColor(0x6B, 0x5C, 0xFA);
    EXPECT_EQ(Backdrop::customColor(), violet);
    // Spaces and extra hash signs around the digits are ignored, but exactly six hexadecimal
    // digits must remain. Short forms, colour names and a stray letter all fall back to the first
    // look's violet.
    struct Case {
        QString stored;
        QColor want;
    } cases[] = {
        {" #ff8800 ", QColor(0xFF, 0x88, 0x00)},
        {"##12ab34#", QColor(0x12, 0xAB, 0x34)},
        {"#FFF", violet},
        {"orange", violet},
        {"#12345G", violet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        Defaults::standard().set(Backdrop::customColourKey, c.stored);
        EXPECT_EQ(Backdrop::customColor(), c.want);
    }
    Backdrop::setCustomColor(QColor(1, 2, 250));
    EXPECT_EQ(Defaults::standard().string(Backdrop::customColourKey), "#0102FA");
    // An invalid colour removes the stored one instead of writing it, so the custom look chosen
    // below falls back to violet.
    Backdrop::setCustomColor(QColor());
    EXPECT_FALSE(Defaults::standard().contains(Backdrop::customColourKey));
    Backdrop::setLookIndex(-1);
    EXPECT_EQ(Backdrop::colors(), QList<QColor> {violet});
}

TEST_F(BackdropTest, SwatchIsARoundSixteenPointImage)
{
    const QImage one = Backdrop::swatch({QColor(0x0B, 0x0C, 0x0F)}, 1).toImage();
    EXPECT_EQ(one.size(), QSize(16, 16));
    // The image is square but the swatch is round, so its corner stays transparent.
    EXPECT_EQ(one.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(one.pixelColor(8, 8).rgb(), QColor(0x0B, 0x0C, 0x0F).rgb());
    // The two points lie on the diagonal, where the two colours must differ.
    const QImage two = Backdrop::swatch(Backdrop::looks()[1].colors, 1).toImage();
    EXPECT_NE(two.pixelColor(4, 4).rgb(), two.pixelColor(11, 11).rgb()) << "a gradient";
}

TEST_F(BackdropTest, FramedSizeCornerAndShadowGrowWithThePicture)
{
    // Padding is 7% of the longer side, rounded, and is added on both sides: 1000 gives 70, so the
    // width becomes 1140. The corner follows the shorter side instead: both pictures with a side
    // of 500 get 9, although their longer sides differ.
    struct Case {
        QSize picture;
        int padding;
        QSize framed;
        qreal corner;
    } cases[] = {
        {{1000, 500}, 70, {1140, 640}, 9},
        {{100, 50}, 7, {114, 64}, 8}, // the least corner
        {{10, 10}, 1, {12, 12}, 8}, // 0.7 rounds up
        {{500, 2400}, 168, {836, 2736}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture.width());
        EXPECT_EQ(Backdrop::padding(c.picture), c.padding);
        EXPECT_DOUBLE_EQ(Backdrop::corner(c.picture), c.corner);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const std::optional<QImage> framed = Backdrop::apply(picture);
        ASSERT_TRUE(framed);
        EXPECT_EQ(framed->size(), c.framed);
    }
    // With a padding of 70 the gradient spans the whole 1140 by 640 frame, the blur is half the
    // padding, and the shadow is moved down by 0.18 of it.
    const Backdrop::Frame saved = Backdrop::savedFrame({1000, 500});
    EXPECT_EQ(saved.gradient, QLineF(0, 0, 1140, 640));
    EXPECT_DOUBLE_EQ(saved.shadowOffset.y(), 12.6);
    EXPECT_DOUBLE_EQ(saved.shadowBlur, 35);
    // A null picture gives no image at all rather than an empty frame.
    EXPECT_FALSE(Backdrop::apply(QImage()));
}

TEST_F(BackdropTest, TheSavedPictureSitsRoundedOnTheLookWithItsShadowBelow)
{
    QImage picture(1000, 500, QImage::Format_RGB32);
    picture.fill(QColor(220, 30, 30));
    Backdrop::setLookIndex(6); // "White": a flat fill
    const QImage flat = *Backdrop::apply(picture);
    const QColor white(0xF5, 0xF6, 0xF8);
    // The far corners must show the exact fill, so the shadow may not reach them.
    EXPECT_EQ(flat.pixelColor(1, 1), white);
    EXPECT_EQ(flat.pixelColor(1138, 638), white);
    EXPECT_EQ(flat.pixelColor(570, 320), QColor(220, 30, 30));
    // The corner is rounded: its very pixel shows what lies behind the picture.
    EXPECT_NE(flat.pixelColor(70, 70), QColor(220, 30, 30));
    // The picture starts at 70 and its corner arc, with radius 9, is centred on 79. This pixel is
    // about 5 from that centre and so inside, while the one at 70 is about 12 away and outside.
    EXPECT_EQ(flat.pixelColor(75, 75), QColor(220, 30, 30));
    // The shadow falls downwards.
    const int below = flat.pixelColor(570, 570 + 10).lightness();
    // Both points are 10 pixels outside the picture, which spans rows 70 to 570, so only the
    // shadow's offset can make them differ on a flat fill.
    const int above = flat.pixelColor(570, 70 - 10).lightness();
    EXPECT_LT(below, above - 20);

    // Two colours run from the top left corner to the bottom right one.
    Backdrop::setLookIndex(0);
    const QImage gradient = *Backdrop::apply(picture);
    // Adds up the differences of the three channels. Some slack is needed because a pixel in the
    // corner is not exactly at the gradient's end.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
            + std::abs(a.blue() - b.blue())
            < 12;
    };
    EXPECT_TRUE(near(gradient.pixelColor(0, 0), QColor(0x6B, 0x5C, 0xFA)));
    EXPECT_TRUE(near(gradient.pixelColor(1139, 639), QColor(0x29, 0x9E, 0xFA)));
    gradient.save(test::outputDir("overlays") + "/backdrop-saved-picture.png");
}

TEST_F(BackdropTest, ThePreviewRisesAtThirtyFiveDegreesAcrossTheCanvasAndShadowsThePicture)
{
    Backdrop::setLookIndex(1); // "Sunset": #FF7A59 to #F2416B
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The painter must be finished before the pixels are read, and the inner block sees to
        // that.
        QPainter painter(&canvas);
        Backdrop::paintPreview(painter, QRectF(0, 0, 400, 300), QRectF(100, 75, 200, 150));
    }
    // The canvas runs top-down: -35 degrees there starts at the bottom left and ends at the
    // top right.
    const QColor start = canvas.pixelColor(0, 299);
    const QColor end = canvas.pixelColor(399, 0);
    // Green falls from 0x7A to 0x41 between the two colours, a drop of 57, so a margin of 40 holds
    // only when the points lie near opposite ends.
    EXPECT_GT(start.green(), end.green() + 40);
    EXPECT_EQ(canvas.pixelColor(200, 150), QColor(Qt::black)) << "under the picture";
    // Both rows are 10 pixels outside the picture's rectangle, which runs from 75 to 225; the
    // lower one must be darker because of the shadow.
    EXPECT_LT(canvas.pixelColor(200, 235).lightness(), canvas.pixelColor(200, 65).lightness());
}
