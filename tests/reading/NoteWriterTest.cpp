#include "reading/NoteWriter.h"

#include "platform/SpellChecker.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(NoteWriter, CleanedAnswersLoseTheirSpaceAndQuotesAndWildAnswersGiveTheNote)
{
    const QString note = QStringLiteral("0123456789"); // 10 characters: at most 90 come back
    const struct {
        QString answer;
        QString used;
    } cases[] = {
        {" \"Move the button left.\"\n", "Move the button left."},
        {QString::fromUtf8("\u201CMove it.\u201D"), "Move it."},
        {QString::fromUtf8("\"\u201CBoth.\u201D\""), "Both."}, // straight, then curly
        {QString::fromUtf8("\u201C\"Curly outside.\"\u201D"), "\"Curly outside.\""},
        {"\"\"", "\"\""}, // two characters: kept, and not empty
        {"\"half", "\"half"},
        {QString(90, 'a'), QString(90, 'a')},
        {QString(91, 'a'), note},
        {" \n \n", note},
        {"\"\"\"", "\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteWriter::cleaned(c.answer, note), c.used) << c.answer.toStdString();
}

TEST(NoteWriter, WithoutALanguageModelRewordingIsUnavailableAndGivesTheNoteBack)
{
    EXPECT_FALSE(NoteWriter::canRewrite());
    const auto answer = QCoro::waitFor(NoteWriter::rewritten(QStringLiteral("teh note")));
    EXPECT_EQ(answer, QStringLiteral("teh note"));
    EXPECT_EQ(NoteWriter::instructions.size(), 382);
}

TEST(NoteWriter, MisspelledWordsAreCountedWithTheDictionaries)
{
    const struct {
        const char* text;
        int count;
    } cases[] = {
        {"teh cat sat on teh mat", 2},
        {"", 0},
        {"The cat sat on the mat.", 0},
        {"Don't move it\u2019s button, it's fine", 0},
        {"Version v2 at https://exmple.cmo/teh and bob@exmple.cmo are fine, but not wrogn", 1},
        {"Teh", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteWriter::misspelledCount(QString::fromUtf8(c.text)), c.count) << c.text;
}

TEST(NoteWriter, TheTextIsCheckedInItsOwnLanguageWhenADictionaryHasIt)
{
    const struct {
        std::optional<QString> dominant;
        QStringList available;
        QString chosen;
    } cases[] = {
        {"de", {"de_DE", "de", "en_GB"}, "de_DE"},
        {"de", {"de", "de_DE"}, "de"},
        {"de", {"den_XX", "en_GB"}, "mine"}, // a longer code is another language
        {"en", {"en_GB", "en_US"}, "en_GB"},
        {"fr", {"en_GB", "en_US"}, "mine"},
        {std::nullopt, {"en_GB"}, "mine"},
    };
    for (const auto& c : cases) {
        NoteWriter::Spelling spelling;
        spelling.dominantLanguage = [&](const QString&) { return c.dominant; };
        spelling.availableLanguages = [&] { return c.available; };
        spelling.currentLanguage = [] { return QStringLiteral("mine"); };
        EXPECT_EQ(NoteWriter::spellingLanguage("text", spelling), c.chosen)
            << c.dominant.value_or("none").toStdString();
    }
}

TEST(NoteWriter, CountingGoesOnAfterEachWordAndStopsAtAnEmptyOne)
{
    QList<qsizetype> asked;
    QString language;
    NoteWriter::Spelling spelling;
    spelling.dominantLanguage = [](const QString&) { return std::nullopt; };
    spelling.availableLanguages = [] { return QStringList(); };
    spelling.currentLanguage = [] { return QStringLiteral("en_GB"); };
    spelling.nextMisspelled
        = [&](const QString&, qsizetype from,
              const QString& in) -> std::optional<std::pair<qsizetype, qsizetype>> {
        asked << from;
        language = in;
        if (from == 0)
            return std::pair<qsizetype, qsizetype> {2, 3};
        if (from == 5)
            return std::pair<qsizetype, qsizetype> {8, 4};
        return std::pair<qsizetype, qsizetype> {14, 0};
    };
    EXPECT_EQ(NoteWriter::misspelledCount(QStringLiteral("a bbb cc dddd ee"), spelling), 2);
    EXPECT_EQ(asked, QList<qsizetype>({0, 5, 12}));
    EXPECT_EQ(language, "en_GB");
}

TEST(SpellChecker, WordsAreFoundWholeFromAnyPositionInThem)
{
    const QString language = SpellChecker::language();
    ASSERT_FALSE(language.isEmpty());
    const QString text = QStringLiteral("a speling mistake");
    const SpellChecker::Range word {2, 7};
    EXPECT_EQ(SpellChecker::checkSpelling(text, 0, language), word);
    EXPECT_EQ(SpellChecker::checkSpelling(text, 5, language), word); // inside it
    EXPECT_EQ(SpellChecker::checkSpelling(text, 9, language), std::nullopt);
    EXPECT_EQ(SpellChecker::checkSpelling(text, 0, "xx_XX"), std::nullopt); // no such dictionary
    EXPECT_TRUE(SpellChecker::guesses("speling", language).contains("spelling"));
    EXPECT_TRUE(SpellChecker::availableLanguages().contains(language));
}

} // namespace
} // namespace ombrel
