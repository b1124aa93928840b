/*
 * Checks how the app picks, stores and applies its language, and how numbers, texts and dates
 * follow it. The running language is a process-wide flag set with setIsArabic, while the user's
 * choice lives in a shared suite and the language list in the app's own settings; setChoice writes
 * both, and applyAtLaunch compares the choice with the running language. Because all of this is
 * global state, the fixture sets it before each test and puts it back afterwards.
 */
#include "kit/OMLanguage.h"

#include "platform/Defaults.h"
#include "platform/Notifications.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace ombrel;

namespace {

// Every test starts with settings of its own and a known language.
class OMLanguageTest : public ::testing::Test {
protected:
    // The order matters: the settings are pointed at the temporary directory first, and only then
    // is the shared suite fetched from them. Otherwise the pointer could lead to settings outside
    // the test.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Defaults::resetForTesting(dir.path());
        OMLanguage::setShared(&Defaults::suite(QString::fromLatin1(Defaults::sharedSuite)));
        OMLanguage::setOwn(nullptr);
        OMLanguage::setIsArabic(false);
    }
    // Lets go of the shared suite before the settings are reset. The layout direction belongs to
    // the whole application and applyAtLaunch can leave it right to left, so it is put back too.
    void TearDown() override
    {
        OMLanguage::setIsArabic(false);
        OMLanguage::setShared(nullptr);
        Defaults::resetForTesting();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    // A member, so the directory outlives TearDown and is removed only after the settings have
    // stopped using it.
    QTemporaryDir dir;
};

struct DigitsCase {
    const char* in;
    const char* out;
};

} // namespace

TEST_F(OMLanguageTest, DigitsInArabicConvertNumbersAndKeepIdentifiers)
{
    OMLanguage::setIsArabic(true);
    // A number converts as a whole with its separators and a percent sign that touches it: "12.5%"
    // changes three kinds of character, but in "50 %" the sign stays. A letter, a colon, a slash
    // or a similar mark attached to the run keeps all of it as written, which is why "1.2.3"
    // converts and "V1.2" doesn't. A value after an option is kept even across a space, as in
    // "--size 3".
    const DigitsCase cases[] = {
        {"Saved 3 pages", "Saved ٣ pages"},
        {"(5)", "(٥)"},
        {"2 GB", "٢ GB"},
        {"12.5%", "١٢٫٥٪"},
        {"10% off", "١٠٪ off"},
        {"50 %", "٥٠ %"},
        {"1,234", "١٬٢٣٤"},
        {"3,4", "٣٬٤"},
        {"3, 4", "٣, ٤"},
        {"1.2.3", "١٫٢٫٣"},
        {"Step 3.", "Step ٣."},
        {"5.", "٥."},
        {"3 pictures, 12.5 MB, 80%", "٣ pictures, ١٢٫٥ MB, ٨٠٪"},
        // Kept as written: identifiers, versions, times, dates, paths, options, addresses.
        {"V2", "V2"},
        {"A4", "A4"},
        {"2x", "2x"},
        {"1.5GB", "1.5GB"},
        {"V1.2", "V1.2"},
        {"a.5", "a.5"},
        {"file.2", "file.2"},
        {"file_3.png", "file_3.png"},
        {"12:30", "12:30"},
        {"10:30", "10:30"},
        {"2024-05-01", "2024-05-01"},
        {"Page 2/5", "Page 2/5"},
        {"#4", "#4"},
        {"@2x", "@2x"},
        {"~3", "~3"},
        {"build_7", "build_7"},
        {"--size=3", "--size=3"},
        {"--size 3", "--size 3"},
        {"--width 800", "--width 800"},
        {"see https://example.com/4 now", "see https://example.com/4 now"},
        {"www.site2.com", "www.site2.com"},
        {"at www.a.com/7", "at www.a.com/7"},
        // Only ASCII letters hold a run: next to an Arabic letter it converts.
        {"صفحة2", "صفحة٢"},
        // Already Arabic-Indic digits and digits with a combining keycap stay.
        {"٣ and 3\u20E3", "٣ and 3\u20E3"},
        {"no digits here", "no digits here"},
        {"", ""},
    };
    for (const DigitsCase& c : cases)
        EXPECT_EQ(OMLanguage::digits(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << "input: " << c.in;
}

TEST_F(OMLanguageTest, DigitsOutsideArabicComeBackUnchanged)
{
    // SetUp has already turned Arabic off, so not even the separators may change.
    for (const char* text : {"Saved 3 pages", "12.5%", "1,234"})
        EXPECT_EQ(OMLanguage::digits(QString::fromUtf8(text)), QString::fromUtf8(text));
}

TEST_F(OMLanguageTest, ArabicIsTheFirstPreferredLanguageTheAppHas)
{
    struct Case {
        QStringList preferred;
        bool arabic;
    };
    // The first entry that is English or Arabic decides, with any region ignored. {"fr", "ar"}
    // gives Arabic because French is skipped, {"en-GB", "ar"} stops at English, and a list with
    // neither, or an empty one, gives English.
    const Case cases[] = {
        {{"ar"}, true},
        {{"ar-EG", "en"}, true},
        {{"en-GB", "ar"}, false},
        {{"fr", "ar"}, true},
        {{"fr", "de"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMLanguage::arabicFrom(c.preferred), c.arabic)
            << c.preferred.join(',').toStdString();
}

TEST_F(OMLanguageTest, AssignedLanguageHoldsForLaterReaders)
{
    OMLanguage::setIsArabic(true);
    EXPECT_TRUE(OMLanguage::isArabic());
    EXPECT_EQ(OMLanguage::direction(), Qt::RightToLeft);
    EXPECT_EQ(OMLanguage::t("3 pages", "٣ صفحات"), QString::fromUtf8("٣ صفحات"));
    // The Arabic text holds an ASCII 3 here, so t() itself must convert the digits of the text it
    // returns.
    EXPECT_EQ(OMLanguage::t("3 pages", "3 صفحات"), QString::fromUtf8("٣ صفحات"));
    // Arabic numbers come without grouping, unlike the English "1,234" below.
    EXPECT_EQ(OMLanguage::n(1234), QString::fromUtf8("١٢٣٤"));
    OMLanguage::setIsArabic(false);
    EXPECT_EQ(OMLanguage::direction(), Qt::LeftToRight);
    EXPECT_EQ(OMLanguage::t("3 pages", "٣ صفحات"), QStringLiteral("3 pages"));
    // The English form follows the default locale, so it is pinned to one that groups with commas.
    // It is process-wide and has to be restored, or later tests would format with it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(OMLanguage::n(1234), QStringLiteral("1,234"));
    QLocale::setDefault(QLocale::system());
}

TEST_F(OMLanguageTest, ChoiceReadsAutomaticForAnythingButEnglishOrArabic)
{
    Defaults* shared = OMLanguage::shared();
    EXPECT_EQ(OMLanguage::choice(), OMLanguage::Choice::automatic);
    // A stored value that is no known choice reads as automatic instead of failing, and so does a
    // missing suite further down.
    shared->set(OMLanguage::key, QStringLiteral("fr"));
    EXPECT_EQ(OMLanguage::choice(), OMLanguage::Choice::automatic);
    shared->set(OMLanguage::key, QStringLiteral("ar"));
    EXPECT_EQ(OMLanguage::choice(), OMLanguage::Choice::ar);
    OMLanguage::setShared(nullptr);
    EXPECT_EQ(OMLanguage::choice(), OMLanguage::Choice::automatic);

    EXPECT_EQ(OMLanguage::choiceFromRawValue("auto"), OMLanguage::Choice::automatic);
    // Parsing is stricter than reading: an unknown raw value gives nullopt, so a caller can tell
    // it from a real "auto".
    EXPECT_EQ(OMLanguage::choiceFromRawValue("arabic"), std::nullopt);
    EXPECT_EQ(OMLanguage::allChoices().size(), 3);
    EXPECT_EQ(OMLanguage::title(OMLanguage::Choice::ar), QString::fromUtf8("العربية"));
    EXPECT_EQ(OMLanguage::title(OMLanguage::Choice::en), QStringLiteral("English"));
}

TEST_F(OMLanguageTest, SettingTheChoiceStoresItWritesTheLanguagesAndTellsOtherApps)
{
    QObject owner;
    QStringList heard;
    DistributedNotifications::observe(OMLanguage::changed, &owner,
        [&](const Notice& notice) { heard << notice.object.toString(); });

    OMLanguage::setChoice(OMLanguage::Choice::en);
    EXPECT_EQ(OMLanguage::shared()->string(OMLanguage::key), QStringLiteral("en"));
    EXPECT_EQ(OMLanguage::own().stringArray(OMLanguage::languagesKey), QStringList {"en"});

    // Automatic is stored as "auto" in the suite, but the language list is removed, not written,
    // so no override stays behind.
    OMLanguage::setChoice(OMLanguage::Choice::automatic);
    EXPECT_EQ(OMLanguage::shared()->string(OMLanguage::key), QStringLiteral("auto"));
    EXPECT_FALSE(OMLanguage::own().contains(OMLanguage::languagesKey));

    // Without a shared suite the languages are still written and the notice still goes.
    OMLanguage::setShared(nullptr);
    OMLanguage::setChoice(OMLanguage::Choice::ar);
    EXPECT_EQ(OMLanguage::own().stringArray(OMLanguage::languagesKey), QStringList {"ar"});

    // Delivery depends on a service that may not be there, so the notices are checked only when it
    // is. They arrive through the event loop, hence the wait for all three before the order is
    // compared.
    if (DistributedNotifications::isAvailable()) {
        EXPECT_TRUE(ombrel::test::waitUntil([&] { return heard.size() == 3; }));
        EXPECT_EQ(heard, (QStringList {"en", "auto", "ar"}));
    }
}

TEST_F(OMLanguageTest, LaunchCarriesTheOldSettingOverAndSaysWhenToStartAgain)
{
    // English running, the old per-app setting says Arabic: carried over, relaunch needed.
    OMLanguage::own().set("appLanguage", QStringLiteral("ar"));
    // True means a relaunch is needed: the choice is now Arabic while the process still runs in
    // English. The layout stays left to right until then.
    EXPECT_TRUE(OMLanguage::applyAtLaunch());
    EXPECT_EQ(OMLanguage::shared()->string(OMLanguage::key), QStringLiteral("ar"));
    EXPECT_EQ(OMLanguage::own().stringArray(OMLanguage::languagesKey), QStringList {"ar"});
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    // Already running in Arabic: mirrored, no relaunch.
    OMLanguage::setIsArabic(true);
    // The choice carried over above is still stored, and now it matches the running language.
    EXPECT_FALSE(OMLanguage::applyAtLaunch());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
}

TEST_F(OMLanguageTest, LaunchLeavesUnknownOldValuesAndAutomaticNeverRelaunches)
{
    // "arabic" is not a valid raw value, so nothing is carried over and the old key is left where
    // it was.
    OMLanguage::own().set("appLanguage", QStringLiteral("arabic"));
    EXPECT_FALSE(OMLanguage::applyAtLaunch());
    EXPECT_FALSE(OMLanguage::shared()->contains(OMLanguage::key));
    EXPECT_TRUE(OMLanguage::own().contains("appLanguage"));

    // A choice already in the suite wins over the old key.
    OMLanguage::shared()->set(OMLanguage::key, QStringLiteral("auto"));
    OMLanguage::own().set("appLanguage", QStringLiteral("ar"));
    OMLanguage::setIsArabic(true);
    // Automatic asks for no particular language, so even a process running in Arabic needs no
    // relaunch.
    EXPECT_FALSE(OMLanguage::applyAtLaunch());
    EXPECT_EQ(OMLanguage::shared()->string(OMLanguage::key), QStringLiteral("auto"));
}

TEST_F(OMLanguageTest, RelativeDatesInEnglishAndArabic)
{
    // A fixed reference time is passed in, so the results don't depend on when the test runs.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    EXPECT_EQ(OMLanguage::ago(now.addSecs(-2 * 3600), now), QStringLiteral("2 hours ago"));
    EXPECT_EQ(OMLanguage::ago(now.addSecs(-60), now), QStringLiteral("1 minute ago"));
    EXPECT_EQ(OMLanguage::ago(now.addDays(3), now), QStringLiteral("in 3 days"));
    OMLanguage::setIsArabic(true);
    const QString arabic = OMLanguage::ago(now.addSecs(-5 * 3600), now);
    // U+0665 is the Arabic-Indic digit five. Only the digit is checked, so the wording around it
    // is free to vary.
    EXPECT_TRUE(arabic.contains(QChar(0x0665))) << arabic.toStdString();
    EXPECT_FALSE(arabic.contains(u'5'));
}
