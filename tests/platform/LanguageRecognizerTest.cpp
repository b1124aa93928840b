/*
 * Checks that text in English, German and French gives its two-letter language code, that empty,
 * blank or very short text gives no language, and that a long text is still recognized.
 */
#include "platform/LanguageRecognizer.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace ombrel {
namespace {

TEST(LanguageRecognizer, TellsTheLanguageOfASentenceAndNothingOfTooLittleText)
{
    const struct {
        const char* text;
        std::optional<QString> language;
    } cases[] = {
        {"Please move the save button to the left, it is hard to find there.", "en"},
        {"Bitte verschiebe den Knopf nach links, dort ist er schwer zu finden.", "de"},
        {"Merci de déplacer le bouton vers la gauche, il est difficile à trouver.", "fr"},
        {"", std::nullopt},
        {"   \n", std::nullopt},
        {"ok", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageRecognizer::dominantLanguage(QString::fromUtf8(c.text)), c.language)
            << c.text;
}

TEST(LanguageRecognizer, ALongTextCutInsideACharacterStillGivesItsLanguage)
{
    // Multi-byte characters across the sample's end must not break the reading.
    QString text;
    // The size is counted in UTF-8 bytes, not characters: the sentence has 55 characters but 58
    // bytes, as its three umlauts take two each, so 69 repeats reach 4002.
    while (text.toUtf8().size() < 4000)
        text += QStringLiteral("Über die Brücke gehen wir später gemeinsam nach Hause. ");
    EXPECT_EQ(LanguageRecognizer::dominantLanguage(text), QStringLiteral("de"));
}

} // namespace
} // namespace ombrel
