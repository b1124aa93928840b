/*
 * Checks the kit's wording: counted phrases in English and Arabic, the search for American
 * spellings, and short sentences built around a name. The counting results depend on the current
 * language and on the default locale, both shared by the process, so a fixture sets and restores
 * them around each test.
 */
#include "kit/OMWords.h"
#include "kit/OMLanguage.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

class OMWordsTest : public ::testing::Test {
protected:
    // The British locale makes the thousands separator a comma, which the expected texts such as
    // "1,200 files" rely on.
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void TearDown() override
    {
        OMLanguage::setIsArabic(false);
        QLocale::setDefault(QLocale::system());
    }
};

TEST_F(OMWordsTest, SyncedCountsDocuments)
{
    struct Case {
        bool arabic;
        qint64 count;
        QString text;
    };
    // Zero gives the same English text in both languages. In Arabic, one and two are expressed by
    // the noun alone, 10 takes the plural and 11 another form. The number is written without a
    // separator here: 1200, not 1,200.
    const Case cases[] = {
        {false, 0, QStringLiteral("Up to date")},
        {false, 1, QStringLiteral("Synced 1 document")},
        {false, 2, QStringLiteral("Synced 2 documents")},
        {false, 1200, QStringLiteral("Synced 1200 documents")},
        {true, 0, QStringLiteral("Up to date")},
        {true, 1, QStringLiteral("تمت مزامنة مستند واحد")},
        {true, 2, QStringLiteral("تمت مزامنة مستندين")},
        {true, 10, QStringLiteral("تمت مزامنة ١٠ مستندات")},
        {true, 11, QStringLiteral("تمت مزامنة ١١ مستندًا")},
    };
    for (const Case& c : cases) {
        OMLanguage::setIsArabic(c.arabic);
        EXPECT_EQ(OMWords::synced(c.count), c.text) << c.count << (c.arabic ? " ar" : " en");
    }
}

TEST_F(OMWordsTest, CountPutsTheWordAfterALocaleNumber)
{
    struct Case {
        qint64 count;
        std::optional<QString> plural;
        QString text;
    };
    // Without a plural of its own the word gets an s, for zero as well. A given plural is used as
    // it is, even an odd one.
    const Case cases[] = {
        {1, std::nullopt, QStringLiteral("1 file")},
        {0, std::nullopt, QStringLiteral("0 files")},
        {1200, std::nullopt, QStringLiteral("1,200 files")},
        {3, QStringLiteral("filez"), QStringLiteral("3 filez")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMWords::count(c.count, QStringLiteral("file"), c.plural), c.text) << c.count;

    // After the number come the English singular and plural, then the Arabic forms for one, for
    // two, for a few, and for the rest.
    const auto people = [](qint64 n) {
        return OMLanguage::count(n, QStringLiteral("person"), QStringLiteral("people"),
            QStringLiteral("شخص"), QStringLiteral("شخصان"), QStringLiteral("أشخاص"),
            QStringLiteral("شخصًا"));
    };
    EXPECT_EQ(people(1), QStringLiteral("1 person"));
    EXPECT_EQ(people(1200), QStringLiteral("1,200 people"));
    OMLanguage::setIsArabic(true);
    EXPECT_EQ(people(1), QStringLiteral("شخص"));
    EXPECT_EQ(people(2), QStringLiteral("شخصان"));
    EXPECT_EQ(people(3), QStringLiteral("٣ أشخاص"));
    // Zero uses the last form, the same as 11, and not the one for a few that 3 takes.
    EXPECT_EQ(people(0), QStringLiteral("٠ شخصًا"));
    EXPECT_EQ(people(11), QStringLiteral("١١ شخصًا"));
}

TEST_F(OMWordsTest, AmericanismsAreFoundInOrderSavingTheAllowedOnes)
{
    // Pins the size of the word table, so adding or removing an entry means changing this number
    // too.
    EXPECT_EQ(OMWords::british().size(), 53u);
    using A = OMWords::Americanism;
    // Matches come in text order with the spelling and capitals they have there, and a repeated
    // word is reported each time, as color is here. The words dialog, program and license are
    // passed over by the default list of allowed ones.
    const auto found = OMWords::americanisms(QStringLiteral(
        "Utilize the color dialog, then pick a color; the program's license and Gray centre."));
    const std::vector<A> expected = {{QStringLiteral("Utilize"), QStringLiteral("use")},
        {QStringLiteral("color"), QStringLiteral("colour")},
        {QStringLiteral("color"), QStringLiteral("colour")},
        {QStringLiteral("Gray"), QStringLiteral("grey")}};
    EXPECT_EQ(found, expected);

    // An empty second argument allows nothing, so the dialog accepted above is now reported.
    const auto strict = OMWords::americanisms(QStringLiteral("A dialog box."), {});
    ASSERT_EQ(strict.size(), 1u);
    EXPECT_EQ(strict[0].british, QStringLiteral("dialogue"));
    EXPECT_TRUE(OMWords::americanisms(QString()).empty());
}

TEST_F(OMWordsTest, CutShortTexts)
{
    // The single ellipsis character and three full stops both count as cut short, but two full
    // stops do not.
    EXPECT_TRUE(OMWords::isCutShort(QStringLiteral("And then…")));
    EXPECT_TRUE(OMWords::isCutShort(QStringLiteral("And then...")));
    EXPECT_FALSE(OMWords::isCutShort(QStringLiteral("And then..")));
    EXPECT_FALSE(OMWords::isCutShort(QString()));
}

TEST_F(OMWordsTest, NamesGoIntoTheirSentences)
{
    EXPECT_EQ(OMWords::signedIn(QStringLiteral("a@b.c")), QStringLiteral("Signed in as a@b.c"));
    EXPECT_EQ(OMWords::continueAs(QStringLiteral("Ann")), QStringLiteral("Continue as Ann"));
    EXPECT_EQ(OMWords::notNow(), QStringLiteral("Not now"));
}

} // namespace
} // namespace ombrel
