#include "modules/language/LanguageModule.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <textcat.h>

#ifndef OMBREL_TEXTCAT_DIR
#define OMBREL_TEXTCAT_DIR "/usr/share/libexttextcat"
#endif

namespace ombrel::language {

namespace languagerecognizer_detail {

// A few hundred bytes tell a language; more only costs time.
constexpr qsizetype sampleBytes = 1024;
// Below this many bytes the guess is noise ("ok" reads as Slovak): the text has no clear language.
constexpr int shortestBytes = 10;

struct Classifier {
    std::mutex mutex;
    void* handle = nullptr;

    Classifier()
    {
        const QString folder = QStringLiteral(OMBREL_TEXTCAT_DIR "/");
        const QString config = folder + QStringLiteral("fpdb.conf");
        if (QFileInfo::exists(config))
            handle = special_textcat_Init(
                QFile::encodeName(config).constData(), QFile::encodeName(folder).constData());
        if (handle)
            textcat_SetProperty(handle, TCPROP_MINIMUM_DOCUMENT_SIZE, shortestBytes);
    }
};

Classifier& classifier()
{
    static auto* shared = new Classifier; // kept for the life of the program
    return *shared;
}

} // namespace languagerecognizer_detail

std::optional<QString> dominantLanguage(const QString& text)
{
    auto& classifier = languagerecognizer_detail::classifier();
    if (!classifier.handle || text.trimmed().isEmpty())
        return std::nullopt;
    QByteArray sample = text.toUtf8();
    if (sample.size() > languagerecognizer_detail::sampleBytes) {
        // Cut at a character's first byte, never inside one.
        qsizetype end = languagerecognizer_detail::sampleBytes;
        while (end > 0 && (uchar(sample[end]) & 0xC0) == 0x80)
            --end;
        sample.truncate(end);
    }
    QString answer;
    {
        std::lock_guard lock(classifier.mutex);
        const char* result
            = textcat_Classify(classifier.handle, sample.constData(), size_t(sample.size()));
        answer = QString::fromUtf8(result ? result : "");
    }
    // "[en--utf8][sco--utf8]": the best first; "UNKNOWN" and "SHORT" tell nothing.
    if (!answer.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = answer.indexOf(QLatin1Char(']'));
    const QString name = answer.mid(1, close - 1);
    const QString code = name.section(QLatin1Char('-'), 0, 0);
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

} // namespace ombrel::language
