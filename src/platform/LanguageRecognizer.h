#pragma once

#include <QString>

#include <optional>

namespace ombrel {

// Which language a text is written in, told by libexttextcat on this computer.
class LanguageRecognizer {
public:
    // The language that most of the text is in, as a code such as "en" or "de"; none for a
    // text without a clear language (too short, or like no language known here).
    static std::optional<QString> dominantLanguage(const QString& text);
};

} // namespace ombrel
