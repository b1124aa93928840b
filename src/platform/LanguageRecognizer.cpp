/*
 * Passes the text to the language module, and answers with no language when that module's table is
 * absent.
 */
#include "platform/LanguageRecognizer.h"

#include "modules/language/LanguageModule.h"
#include "platform/Modules.h"

namespace ombrel {

std::optional<QString> LanguageRecognizer::dominantLanguage(const QString& text)
{
    const auto* module = modules::table<modules::LanguageModule>();
    return module ? module->dominantLanguage(text) : std::nullopt;
}

} // namespace ombrel
