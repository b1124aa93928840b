/*
 * Checks the font tokens and the rules that choose a font from a size or from the text itself.
 * Display sizes are stepped down to a smaller scale, while digits and right-to-left letters change
 * how overlines and brand names are set. Font registration is tried on a temporary folder, and
 * results that depend on installed fonts are checked only where those fonts allow it.
 */
#include "kit/OMType.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;

TEST(TypeTest, FontTokensHaveTheirSizeAndWeight)
{
    const struct {
        const QFont& (*token)();
        int size;
        QFont::Weight weight;
    } cases[] = {
        {OMType::hero, 28, QFont::Bold},
        {OMType::page, 22, QFont::DemiBold},
        {OMType::title, 17, QFont::DemiBold},
        {OMType::heading, 15, QFont::DemiBold},
        {OMType::lede, 14, QFont::Normal},
        {OMType::body, 13, QFont::Normal},
        {OMType::bodyStrong, 13, QFont::DemiBold},
        {OMType::label, 12, QFont::Medium},
        {OMType::small, 11, QFont::Normal},
        {OMType::button, 13, QFont::DemiBold},
        {OMType::buttonLarge, 14, QFont::DemiBold},
        {OMType::overline, 11, QFont::DemiBold},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.token().pixelSize(), c.size);
        EXPECT_EQ(c.token().weight(), c.weight);
        EXPECT_EQ(&c.token(), &c.token()); // made once
    }
    EXPECT_EQ(OMType::mono().pixelSize(), 12);
    EXPECT_EQ(OMType::mono().weight(), QFont::Medium);
    EXPECT_TRUE(OMType::mono(10).fixedPitch());
    EXPECT_EQ(OMType::number(18).weight(), QFont::DemiBold);
    EXPECT_EQ(OMType::number(18, OMType::Weight::bold).weight(), QFont::Bold);
}

TEST(TypeTest, DisplayStepsDownFromDisplaySizes)
{
    // Each pair of neighbours brackets a step: 44 gives 28 but 43.9 gives 22, 36 gives 22 but 35
    // gives 20, and 28 gives 20 but 27 gives 17. From 21 down the size is kept, so 21 comes out
    // larger than 22, which becomes 17.
    const struct {
        qreal in, out;
    } cases[] = {{46, 28}, {44, 28}, {43.9, 22}, {36, 22}, {35, 20}, {28, 20}, {27, 17}, {22, 17},
        {21, 21}, {12, 12}};
    for (const auto& c : cases) {
        const QFont f = OMType::display("Anything", c.in);
        EXPECT_EQ(f.pixelSize(), qRound(c.out)) << c.in;
        EXPECT_EQ(f.weight(), QFont::DemiBold);
    }
    EXPECT_EQ(OMType::displayFromRawValue(30), OMType::Display::section);
    EXPECT_FALSE(OMType::displayFromRawValue(31).has_value());
    EXPECT_EQ(OMType::rawValue(OMType::Display::hero), 46);
}

TEST(TypeTest, ScriptAndDigitTests)
{
    EXPECT_TRUE(OMType::hasDigits("Studio 2"));
    EXPECT_TRUE(OMType::hasDigits(QString::fromUtf8("\u0663"))); // Arabic-Indic three
    EXPECT_FALSE(OMType::hasDigits("Studio"));
    EXPECT_FALSE(OMType::isRightToLeft(""));
    EXPECT_FALSE(OMType::isRightToLeft("Recent files"));
    EXPECT_TRUE(OMType::isRightToLeft(QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD"))); // Hebrew
    // One right-to-left letter is enough, even after Latin text.
    EXPECT_TRUE(OMType::isRightToLeft(QString::fromUtf8("abc \u0627"))); // one Arabic letter
    // U+08FF ends the Arabic Extended-A block and U+0900 begins Devanagari, so these two lines pin
    // the upper edge of the range.
    EXPECT_TRUE(OMType::isRightToLeft(QString::fromUtf8("\u08FF")));
    EXPECT_FALSE(OMType::isRightToLeft(QString::fromUtf8("\u0900")));
}

TEST(TypeTest, OverlineUpperCasesAndSpacesLatinButLeavesRightToLeftAlone)
{
    const auto latin = OMType::overlineText("Recent files");
    EXPECT_EQ(latin.text, "RECENT FILES");
    EXPECT_DOUBLE_EQ(latin.kerning, 0.9);
    // In steps of 1/64, 0.9 becomes 57/64 = 0.891 or 58/64 = 0.906, both within the tolerance.
    EXPECT_NEAR(latin.font.letterSpacing(), 0.9, 0.02); // QFont keeps 1/64 steps
    EXPECT_EQ(latin.font.pixelSize(), 11);
    EXPECT_EQ(latin.color, OM::text3());

    const QString arabic = QString::fromUtf8("\u0627\u0644\u0645\u0644\u0641\u0627\u062A");
    const auto rtl = OMType::overlineText(arabic, OM::accent());
    EXPECT_EQ(rtl.text, arabic);
    // Arabic letters join, and extra spacing would pull them apart; the script has no capitals
    // either, so the text stays as given.
    EXPECT_DOUBLE_EQ(rtl.kerning, 0);
    EXPECT_DOUBLE_EQ(rtl.font.letterSpacing(), 0);
    EXPECT_EQ(rtl.color, OM::accent());
}

TEST(TypeTest, BrandNameFallsBackToTheSystemFontForDigitsAndRightToLeft)
{
    const QFont letters = OMType::brandName("Studio");
    // With one of these families installed, a name in plain letters may get that font, so its
    // weight and size are checked only without them.
    const bool decorative = QFontDatabase::families().contains("Italiana", Qt::CaseInsensitive)
        || QFontDatabase::families().contains("Italiana-Regular", Qt::CaseInsensitive)
        || QFontDatabase::families().contains("Didot", Qt::CaseInsensitive);
    if (!decorative) {
        EXPECT_EQ(letters.weight(), QFont::Light);
        EXPECT_EQ(letters.pixelSize(), 20);
    }
    for (const QString& name : {QString("Studio 2"), QString::fromUtf8("\u05D0\u05D1")}) {
        const QFont f = OMType::brandName(name, 20);
        // The fallback is set smaller than the asked size: 0.82 x 20 = 16.4, rounded to 16.
        EXPECT_EQ(f.pixelSize(), qRound(0.82 * 20)) << name.toStdString();
        EXPECT_EQ(f.weight(), QFont::Medium);
    }
}

TEST(TypeTest, RegistersOnlyFontFilesOfTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A real font file under two extensions, and a text file that must be skipped.
    const QString source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(source))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    // The capital extension checks that case is ignored. The result lists file names without their
    // folder, in alphabetical order, and a missing folder gives an empty list and no failure.
    ASSERT_TRUE(QFile::copy(source, dir.filePath("Brand.TTF")));
    ASSERT_TRUE(QFile::copy(source, dir.filePath("Serif.otf")));
    QFile notes(dir.filePath("Notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a font");
    notes.close();
    EXPECT_EQ(OMType::registerFontsIn(dir.path()), (QStringList {"Brand.TTF", "Serif.otf"}));
    EXPECT_TRUE(OMType::registerFontsIn(dir.filePath("missing")).isEmpty());
}
