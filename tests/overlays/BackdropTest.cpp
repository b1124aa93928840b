/*
 * Writes raw values into the shared Defaults store and checks what Backdrop makes of them: which
 * look is chosen, which colours it has and how a swatch is drawn. Since Backdrop reads that store
 * at the time of the call, a test can change a key and ask again without building an object. The
 * store outlives a test, so the fixture empties it before and after.
 */
#include "overlays/Backdrop.h"
#include "platform/Defaults.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class BackdropTest : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().clear(); }
    void TearDown() override { Defaults::standard().clear(); }
};

} // namespace

TEST_F(BackdropTest, LookIndexAndNameFromWhatIsStored)
{
    EXPECT_FALSE(Backdrop::isOn());
    // The index comes back as stored, even out of range; only the name and colours are resolved.
    // With eight looks, 12 stays 12 but reads as look 7, and a negative index means the custom
    // colour.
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
    // Spaces and # signs around the text are dropped, then six hex digits must remain. Short forms
    // and colour names give the fallback.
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
    // An invalid colour removes the key, so the custom look selected below resolves to violet
    // again.
    Backdrop::setCustomColor(QColor());
    EXPECT_FALSE(Defaults::standard().contains(Backdrop::customColourKey));
    Backdrop::setLookIndex(-1);
    EXPECT_EQ(Backdrop::colors(), QList<QColor> {violet});
}

TEST_F(BackdropTest, SwatchIsARoundSixteenPointImage)
{
    const QImage one = Backdrop::swatch({QColor(0x0B, 0x0C, 0x0F)}, 1).toImage();
    EXPECT_EQ(one.size(), QSize(16, 16));
    // The corner lies outside the circle and stays transparent.
    EXPECT_EQ(one.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(one.pixelColor(8, 8).rgb(), QColor(0x0B, 0x0C, 0x0F).rgb());
    const QImage two = Backdrop::swatch(Backdrop::looks()[1].colors, 1).toImage();
    EXPECT_NE(two.pixelColor(4, 4).rgb(), two.pixelColor(11, 11).rgb()) << "a gradient";
}
