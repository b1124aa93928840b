/*
 * Reads a video's speech by copying its whole soundtrack to a temporary file, cutting that into
 * overlapping pieces and joining the words recognised in each into one list timed from the start.
 * The awaitable `words` hands the job to a small thread pool, where `readWords` makes the sound
 * file and `piecewiseWords` takes the pieces in order. Files, lengths and recognisers are reached
 * through a `Platform` value passed down the chain, while the language comes from the stored
 * defaults.
 */
#include "recording/SpeechReader.h"

#include "platform/Defaults.h"
#include "platform/MediaAudio.h"
#include "platform/PrivateFolder.h"
#include "platform/SpeechRecognizer.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace ombrel {

namespace speechreader_detail {

// Both prefixes are also what removeLeftovers searches for, so a file made under another prefix
// would not be found after a killed run.
const QString speechPrefix = QStringLiteral("ombrel-speech-");
const QString piecePrefix = QStringLiteral("ombrel-part-");

// Times as the pieces are cut: whole 1/600ths of a second.
double onTimescale(double seconds)
{
    // Rounds to the nearest step, not down: 3.4567 s is 2074.02 steps, so it becomes 2074 / 600,
    // about 3.45667 s.
    return std::round(seconds * 600.0) / 600.0;
}

SpeechReader::Failure audioFailure(const QString& description)
{
    return {QString::fromLatin1(SpeechReader::audioDomain), 1, description};
}

// A new, private, empty file in `folder` named `prefix` + a fresh UUID + ".m4a"; empty when none
// could be made.
QString newFile(const QString& folder, const QString& prefix)
{
    if (folder.isEmpty())
        return {};
    const QString path = folder + QLatin1Char('/') + prefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
    return PrivateFolder::createFile(path) ? path : QString();
}

QThreadPool& readers()
{
    // Each reading runs its pieces one after another; two editors may read at once.
    static auto* pool = [] {
        // Made once on first use and never deleted, so no pool destructor waits for a running
        // piece when the program exits.
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// One piece's words, as `listen(to:)` gives them: no speech is no words, not a failure.
SpeechReader::Result listen(const QString& piece, const SpeechReader::Platform& platform)
{
    // The language is looked up again for every piece, so a choice stored during a reading can
    // apply from the next piece on.
    const std::shared_ptr<SpeechRecognizer> recognizer
        = platform.recognizer ? platform.recognizer(SpeechReader::language()) : nullptr;
    if (!recognizer || !recognizer->isAvailable())
        return {{},
            SpeechReader::Failure {QString::fromLatin1(SpeechReader::speechDomain),
                SpeechReader::unsupportedCode, QString::fromUtf8(SpeechReader::unsupportedText)}};
    const SpeechRecognizer::Heard heard = recognizer->recognize(piece);
    if (heard.errorCode == SpeechRecognizer::noSpeechCode)
        return {};
    if (heard.errorCode)
        return {{},
            SpeechReader::Failure {
                QString::fromLatin1(SpeechReader::speechDomain), *heard.errorCode, heard.error}};
    SpeechReader::Result result;
    for (const SpeechRecognizer::Segment& segment : heard.segments)
        result.words.push_back({segment.text, segment.time, segment.duration});
    return result;
}

// Reads on the readers' pool; kept out of the coroutine so its frame holds only the future.
QFuture<SpeechReader::Result> readAway(const QString& video, SpeechReader::Platform platform)
{
    return QtConcurrent::run(&readers(), [video, platform = std::move(platform)] {
        return SpeechReader::readWords(video, platform);
    });
}

} // namespace speechreader_detail

const std::vector<SpeechReader::Language>& SpeechReader::languages()
{
    static const std::vector<Language> table {
        {QStringLiteral("Same as My Computer"), std::nullopt},
        {QStringLiteral("English"), QStringLiteral("en-GB")},
        {QStringLiteral("Arabic"), QStringLiteral("ar-SA")},
        {QStringLiteral("French"), QStringLiteral("fr-FR")},
        {QStringLiteral("Spanish"), QStringLiteral("es-ES")},
        {QStringLiteral("German"), QStringLiteral("de-DE")},
        {QStringLiteral("Hindi"), QStringLiteral("hi-IN")},
    };
    return table;
}

std::optional<QString> SpeechReader::language()
{
    const QVariant stored = Defaults::standard().value(QString::fromLatin1(languageKey));
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

void SpeechReader::setLanguage(const std::optional<QString>& code)
{
    if (code)
        Defaults::standard().set(QString::fromLatin1(languageKey), *code);
    else
        Defaults::standard().remove(QString::fromLatin1(languageKey));
}

SpeechReader::Platform SpeechReader::Platform::standard()
{
    Platform platform;
    platform.folder = [] { return temporaryFolder(); };
    platform.exportAudio
        = [](const QString& source, const QString& destination, std::optional<Range> range) {
              std::optional<MediaAudio::Range> part;
              if (range)
                  part = MediaAudio::Range {range->start, range->duration};
              return MediaAudio::exportSpeechTrack(source, destination, part);
          };
    platform.duration = [](const QString& file) { return MediaAudio::duration(file); };
    platform.recognizer = [](const std::optional<QString>& locale) {
        return SpeechRecognizer::make(locale.value_or(QString()));
    };
    return platform;
}

QCoro::Task<SpeechReader::Result> SpeechReader::words(
    QUrl video, std::function<void(const QString&)> onUpdate)
{
    co_return co_await words(std::move(video), std::move(onUpdate), Platform::standard());
}

QCoro::Task<SpeechReader::Result> SpeechReader::words(
    QUrl video, std::function<void(const QString&)> onUpdate, Platform platform)
{
    Q_UNUSED(onUpdate)
    co_return co_await speechreader_detail::readAway(video.toLocalFile(), std::move(platform));
}

SpeechReader::Result SpeechReader::readWords(const QString& video, const Platform& platform)
{
    // `exportAudio` and `duration` must be set in the platform, since they are called unchecked; a
    // missing `folder` or `recognizer` is turned into a failure result instead.
    const QString speech = speechreader_detail::newFile(
        platform.folder ? platform.folder() : QString(), speechreader_detail::speechPrefix);
    if (speech.isEmpty())
        return {{},
            speechreader_detail::audioFailure(
                QStringLiteral("Couldn't make a temporary file for the soundtrack."))};
    // Set up before the export, so a failed export removes the file as well; otherwise it runs
    // only after piecewiseWords has finished with the file.
    const auto removeSpeech = qScopeGuard([&speech] { QFile::remove(speech); });
    if (auto problem = platform.exportAudio(video, speech, std::nullopt))
        return {{}, speechreader_detail::audioFailure(*problem)};
    // There is no whole-file engine here; the pieces are the only way.
    return piecewiseWords(speech, platform);
}

SpeechReader::Result SpeechReader::piecewiseWords(const QString& audio, const Platform& platform)
{
    const std::optional<double> total = platform.duration(audio);
    if (!total)
        return {
            {}, speechreader_detail::audioFailure(QStringLiteral("Couldn't read the soundtrack."))};
    if (*total <= 0)
        return {};
    const QString folder = platform.folder ? platform.folder() : QString();

    std::vector<Word> words;
    std::optional<Failure> lastError;
    double start = 0;
    // Piece k starts at k * 10 s. A 25 s soundtrack is read as 0 to 10.5, 10 to 20.5 and 20 to 25;
    // one of 10.3 s still gets a second piece, 10 to 10.3, though the first already covered it.
    for (int k = 0;; ++k) {
        const QString piece
            = speechreader_detail::newFile(folder, speechreader_detail::piecePrefix);
        if (piece.isEmpty())
            return {{},
                speechreader_detail::audioFailure(
                    QStringLiteral("Couldn't make a temporary file for the soundtrack."))};
        // Runs at the end of each pass, also on a break or return, so pieces do not pile up during
        // a long reading.
        const auto removePiece = qScopeGuard([&piece] { QFile::remove(piece); });
        const Range range {speechreader_detail::onTimescale(start),
            speechreader_detail::onTimescale(std::min(*total - start, pieceLength))};
        // A failed export ends the reading and gives up the words already kept, unlike a
        // recogniser failure, which costs only its own piece.
        if (auto problem = platform.exportAudio(audio, piece, range))
            return {{}, speechreader_detail::audioFailure(*problem)};

        Result heard = speechreader_detail::listen(piece, platform);
        if (heard.failure) {
            lastError = heard.failure;
        } else {
            for (const Word& word : heard.words) {
                // Adding the piece's start turns piece times into soundtrack times. If the last
                // kept word ends at 10.3, a word at 0.1 in the piece from 10 falls at 10.1, before
                // 10.25, and is dropped; one at 0.3 is kept. Only times are compared, not the
                // text, and the check applies between words of one piece too.
                const double t = start + word.time;
                const bool accepted = words.empty()
                    ? t >= -overlapSlack
                    : t >= words.back().time + words.back().duration - overlapSlack;
                if (accepted)
                    words.push_back({word.text, t, word.duration});
            }
        }

        const double next = (k + 1) * pieceStep;
        if (next >= *total)
            break;
        start = next;
    }
    // Any kept word makes the reading a success and hides recogniser failures. With none, the last
    // failure is reported, or neither words nor failure if no piece failed.
    if (!words.empty())
        return {std::move(words), std::nullopt};
    return {{}, lastError};
}

QString SpeechReader::temporaryFolder()
{
    const QString root = PrivateFolder::root();
    const QString folder = root + QStringLiteral("/speech");
    if (!PrivateFolder::prepare(root) || !PrivateFolder::prepare(folder))
        return {};
    return folder;
}

void SpeechReader::removeLeftovers(const QString& folder)
{
    // An empty path would make QDir mean the current directory, and matching files there would be
    // deleted.
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // Files are matched by name alone, so this must not run while a reading uses the same folder:
    // its files would go too.
    const QStringList names
        = dir.entryList({speechreader_detail::speechPrefix + QLatin1Char('*'),
                            speechreader_detail::piecePrefix + QLatin1Char('*')},
            QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
}

} // namespace ombrel
