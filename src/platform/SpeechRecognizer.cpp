#include "platform/SpeechRecognizer.h"

#include "modules/speech/SpeechModule.h"
#include "platform/Modules.h"

#include <QLocale>

namespace ombrel {

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make(const QString& locale)
{
    const QLocale language = locale.isEmpty() ? QLocale::system() : QLocale(locale);
    // The C locale of a bare session reads as the installed English.
    if (language.language() != QLocale::English && language.language() != QLocale::C)
        return nullptr;
    const auto* speech = modules::table<modules::SpeechModule>();
    return speech ? speech->makeEnglish() : nullptr;
}

} // namespace ombrel
