/*
 * Checks how stored style settings turn into the values used for painting. Tests write through the
 * setters or straight into the shared Defaults store, then read back both the resolved value and,
 * in places, the raw stored one, because the two may differ: fallbacks and caps are applied on
 * reading. The remaining tests cover pure lookups: the contrast colour for numbers, the repeatable
 * paper grain and the choice of font. The fixture empties the store first, so the order of tests
 * does not matter.
 */
#include "markup/MarkStyle.h"

#include "platform/Defaults.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class MarkStyleTest : public ::testing::Test {
protected:
    // The store is shared by the whole process, so a value left by an earlier test would hide the
    // defaults checked here.
    void SetUp() override { Defaults::standard().clear(); }
};

} // namespace

TEST_F(MarkStyleTest, DefaultsAndUnknownStoredNames)
{
    EXPECT_EQ(MarkStyle::fontName(), QStringLiteral("System"));
    EXPECT_EQ(MarkStyle::sizeName(), QStringLiteral("Auto"));
    EXPECT_TRUE(MarkStyle::isAuto());
    EXPECT_EQ(MarkStyle::sizeScale(), 1);
    EXPECT_EQ(MarkStyle::borderName(), QStringLiteral("Thin"));
    EXPECT_EQ(MarkStyle::borderScale(), 1);
    EXPECT_EQ(HighlightPalette::currentName(), QStringLiteral("Blue"));
    EXPECT_EQ(NoteLook::current(), NoteLook::list);
    EXPECT_EQ(NotePaper::current(), 0);

    // Unknown names are accepted and kept. The scales then fall back to 1, yet isAuto() turns
    // false, so a scale of 1 does not imply Auto.
    MarkStyle::setSizeName(QStringLiteral("Huge"));
    MarkStyle::setBorderName(QStringLiteral("Bold"));
    HighlightPalette::setCurrentName(QStringLiteral("Mauve"));
    // Written past NoteLook::setCurrent(), which takes a look and so cannot store an unknown name.
    Defaults::standard().set(NoteLook::settingsKey, QStringLiteral("bubbles"));
    EXPECT_FALSE(MarkStyle::isAuto());
    EXPECT_EQ(MarkStyle::sizeScale(), 1);
    EXPECT_EQ(MarkStyle::borderScale(), 1);
    EXPECT_EQ(HighlightPalette::currentName(), QStringLiteral("Blue"));
    EXPECT_EQ(Defaults::standard().string(HighlightPalette::colorKey), QStringLiteral("Mauve"))
        << "reading does not rewrite the stored value";
    EXPECT_EQ(NoteLook::current(), NoteLook::list);

    MarkStyle::setSizeName(QStringLiteral("Extra Large"));
    MarkStyle::setBorderName(QStringLiteral("Thick"));
    HighlightPalette::setCurrentName(QStringLiteral("Amber"));
    NoteLook::setCurrent(NoteLook::glass);
    EXPECT_EQ(MarkStyle::sizeScale(), 1.7);
    EXPECT_EQ(MarkStyle::borderScale(), 3.5);
    EXPECT_EQ(HighlightPalette::current(), HighlightPalette::color(QStringLiteral("Amber")));
    EXPECT_EQ(Defaults::standard().string(NoteLook::settingsKey), QStringLiteral("glass"));
    EXPECT_EQ(NoteLook::current(), NoteLook::glass);
}

TEST_F(MarkStyleTest, PaperIndexIsCappedAndWrapped)
{
    // The cap belongs to current(), not to the setter: 9 stays in the store and is read as 4.
    NotePaper::setCurrent(9);
    EXPECT_EQ(NotePaper::current(), 4);
    EXPECT_EQ(Defaults::standard().intValue(NotePaper::settingsKey), 9);
    NotePaper::setCurrent(-2);
    EXPECT_EQ(NotePaper::current(), -2) << "no lower bound on the setting";
    // Any index paints with some paper rather than faulting.
    for (int index : {-2, -7, 0, 4, 5, 1000000})
        EXPECT_FALSE(NotePaper::paper(index).name.isEmpty()) << index;
    EXPECT_EQ(NotePaper::paper(6).name, QStringLiteral("Pink"));
}

TEST_F(MarkStyleTest, NumberColourKeepsContrast)
{
    struct Case {
        QColor ground;
        bool white;
    };
    const Case cases[] = {{QColor(0x4F, 0x5B, 0xFF), true}, {QColor(0x17, 0xA0, 0x6A), true},
        {QColor(0xC9, 0x8A, 0x12), false}, {QColor(0xFF, 0xFF, 0x00), false},
        {QColor(Qt::black), true}, {QColor(), true}};
    for (const Case& c : cases) {
        // An invalid ground, the last case, must also give white rather than an undefined colour.
        const QColor number = HighlightPalette::numberColor(c.ground);
        if (c.white)
            EXPECT_EQ(number, QColor(Qt::white)) << c.ground.name().toStdString();
        else
            EXPECT_NEAR(number.redF(), 0.08, 0.005) << c.ground.name().toStdString();
    }
}

TEST_F(MarkStyleTest, GrainIsTheSameOnEveryRun)
{
    const QImage& grain = NotePaper::grain();
    ASSERT_EQ(grain.size(), QSize(128, 128));
    // The generator is repeated here with the same seed, so changing the seed, the shifts or the
    // order of filling breaks this test. The grain takes one step for a pixel, row by row, and
    // keeps the low byte.
    quint32 state = 0x9E3779B9u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return uchar(state & 0xFF);
    };
    EXPECT_EQ(grain.constScanLine(0)[0], next());
    EXPECT_EQ(grain.constScanLine(0)[1], next());
    // Two values are already used, so this loop skips those for pixels 2 to 646. The next one
    // belongs to pixel 128 * 5 + 7 = 647, which is row 5, column 7.
    for (int i = 2; i < 128 * 5 + 7; ++i)
        next();
    EXPECT_EQ(grain.constScanLine(5)[7], next());
}

TEST_F(MarkStyleTest, HandwritingIsLargerOnlyWhereItsFontExists)
{
    const QFont font = MarkStyle::font(20, QFont::Medium, QStringLiteral("Handwriting"));
    if (QFontDatabase::hasFamily(QStringLiteral("BradleyHandITCTT-Bold")))
        EXPECT_EQ(font.pixelSize(), 23);
    else
        EXPECT_EQ(font, MarkStyle::systemFont(20, QFont::Medium));
    EXPECT_EQ(MarkStyle::font(20, QFont::Medium, QStringLiteral("Mono")).pixelSize(), 20);
    // QFontInfo describes the font really matched on this machine, not the one asked for.
    EXPECT_TRUE(QFontInfo(MarkStyle::font(20, QFont::Medium, QStringLiteral("Mono"))).fixedPitch());
}
