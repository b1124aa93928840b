/*
 * Checks how a video's soundtrack becomes a list of timed words: the whole soundtrack is exported,
 * then pieces that start 10 s apart are exported and recognised, and their words are shifted to
 * soundtrack time and joined. Most tests run readWords against fakes that replace the folder, the
 * export, the duration and the recogniser. The script must be set before the reading, and the
 * fakes' records are checked after it. Later tests put real steps back, first the export and then
 * the recogniser, and one kills a child process midway to leave files behind.
 */
#include "recording/SpeechReader.h"

#include "platform/Defaults.h"
#include "platform/MediaAudio.h"
#include "platform/SpeechRecognizer.h"
#include "support/PlatformTestProcess.h"
#include "support/SpeechTestSupport.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace ombrel {
namespace {

using Range = SpeechReader::Range;
using Word = SpeechReader::Word;

// A recogniser that answers each piece from a script, front first, and notes what it was given.
class ScriptedRecognizer final : public SpeechRecognizer {
public:
    // Consumed from the front, one per recognised piece, so the order here is the order of the
    // pieces.
    std::deque<Heard> answers;
    // Called with each piece file before it is answered.
    std::function<void(const QString&)> onPiece;

    bool isAvailable() const override { return true; }
    std::shared_ptr<LiveRecognition> recognize(LiveRecognition::Handler) override
    {
        // Only recognition from a file is scripted; anything that asked for live recognition would
        // get null.
        return nullptr;
    }
    Heard recognize(const QString& file) override
    {
        // Runs while the piece file still exists, so file checks belong here and not after the
        // reading.
        if (onPiece)
            onPiece(file);
        // An exhausted script answers "no speech", which is not counted as a failure. A test can
        // therefore script only the pieces it cares about and leave the rest out.
        if (answers.empty())
            return {{}, noSpeechCode, {}};
        // Copied out before the pop, which destroys the front element.
        Heard next = answers.front();
        answers.pop_front();
        return next;
    }
};

SpeechRecognizer::Heard heard(std::vector<SpeechRecognizer::Segment> segments)
{
    // No code means success, even if the segments are empty.
    return {std::move(segments), std::nullopt, {}};
}

SpeechRecognizer::Heard failed(int code, const QString& why)
{
    return {{}, code, why};
}

// Reading with every outside step faked, and what each step was asked.
struct Fakes {
    QTemporaryDir folder;
    double duration = 25;
    // Destination and range of each export in call order. The range is null for the whole
    // soundtrack, which comes first, so entry n is piece n.
    std::vector<std::pair<QString, std::optional<Range>>> exports;
    std::optional<int> failingExport; // the export (0 = the whole soundtrack) that fails
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    bool hasRecognizer = true;
    std::vector<std::optional<QString>> locales;
    QStringList filesSeen;

    // The lambdas hold this object's address, so it must stay in place and outlive each reading
    // that uses the platform. Changes made to the fields after this call still take effect.
    SpeechReader::Platform platform()
    {
        SpeechReader::Platform platform;
        platform.folder = [this] { return folder.path(); };
        platform.exportAudio = [this](const QString&, const QString& destination,
                                   std::optional<Range> range) -> std::optional<QString> {
            // Recorded before the failure check, so a failing export is counted too and size() - 1
            // is the index of the current one.
            exports.emplace_back(destination, range);
            filesSeen << destination;
            if (failingExport && int(exports.size()) - 1 == *failingExport)
                return QStringLiteral("The disk is full.");
            // Null means success. The fake writes no file, so whatever is found in the folder
            // during a reading was put there by the reader itself.
            return std::nullopt;
        };
        platform.duration = [this](const QString&) { return std::optional(duration); };
        platform.recognizer
            = [this](const std::optional<QString>& locale) -> std::shared_ptr<SpeechRecognizer> {
            locales.push_back(locale);
            return hasRecognizer ? recognizer : nullptr;
        };
        return platform;
    }

    std::vector<std::optional<Range>> pieces() const
    {
        // Starts at 1 to skip the export of the whole soundtrack; with no exports at all the
        // result is empty.
        std::vector<std::optional<Range>> ranges;
        for (size_t i = 1; i < exports.size(); ++i)
            ranges.push_back(exports[i].second);
        return ranges;
    }

    QStringList leftInFolder() const { return QDir(folder.path()).entryList(QDir::Files); }
};

TEST(SpeechReader, SoundtracksAreCutIntoOverlappingPiecesThatStartEveryTenSeconds)
{
    // Each piece starts at a multiple of 10 and lasts 10.5 s or up to the end, whichever is
    // shorter. For 25 s the piece at 20 gets 25 - 20 = 5 s. A total of exactly 10 gives one piece,
    // since a second would start at the end, and zero or negative totals give none.
    const struct {
        double total;
        std::vector<Range> pieces;
    } cases[] = {
        {25, {{0, 10.5}, {10, 10.5}, {20, 5}}},
        {10.3, {{0, 10.3}, {10, 0.3}}},
        {10, {{0, 10}}},
        {20.5, {{0, 10.5}, {10, 10.5}, {20, 0.5}}},
        {0, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        // Fresh for each case, because the recorded exports add up.
        Fakes fakes;
        fakes.duration = c.total;
        const auto result
            = SpeechReader::readWords(QStringLiteral("/videos/talk.mp4"), fakes.platform());
        EXPECT_TRUE(result.words.empty());
        EXPECT_FALSE(result.failure) << c.total; // no speech anywhere is not a failure
        // Holds for zero and negative durations too: the whole soundtrack is exported even when no
        // piece follows. It also guards front() below.
        ASSERT_FALSE(fakes.exports.empty());
        EXPECT_EQ(fakes.exports.front().second, std::nullopt); // first the whole soundtrack
        std::vector<std::optional<Range>> expected(c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(fakes.pieces(), expected) << c.total;
    }
}

TEST(SpeechReader, WordsHeardTwiceWhereTwoPiecesOverlapAreDropped)
{
    Fakes fakes;
    // Times here count from the start of each piece, which lies at 0, 10 and 20 s. A word is kept
    // if it starts no earlier than 0.05 s before the last kept word ends. In the third piece
    // "please" ends at 19.9 + 0.5 = 20.40, so the limit is 20.35: 20.30 is dropped and 20.38
    // stays.
    fakes.recognizer->answers = {
        heard({{"Open", 0.0, 0.5}, {"it", 9.6, 0.8}}), // the last word ends at 10.40
        heard({{"it", 0.2, 0.3}, {"now", 0.36, 0.4}, {"please", 9.9, 0.5}}),
        heard({{"please", 0.3, 0.1}, {"thanks", 0.38, 0.5}}),
    };
    const auto result = SpeechReader::readWords(QStringLiteral("/v.mp4"), fakes.platform());
    ASSERT_FALSE(result.failure);
    const std::vector<Word> expected {
        {"Open", 0.0, 0.5}, {"it", 9.6, 0.8},
        {"now", 10.36, 0.4}, // 10.36 >= 10.40 - 0.05; 10.20 was dropped
        {"please", 19.9, 0.5},
        {"thanks", 20.38, 0.5}, // 20.30 starts 0.1 s before "please" ends: dropped
    };
    // Must stop the test on a mismatch, or the loop would index past the end.
    ASSERT_EQ(result.words.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.words[i].text, expected[i].text);
        // Adding the piece's start can round the last digits, so exact equality would be too
        // strict.
        EXPECT_NEAR(result.words[i].time, expected[i].time, 1e-9);
        EXPECT_NEAR(result.words[i].duration, expected[i].duration, 1e-9);
    }
}

TEST(SpeechReader, OneFailedPieceIsForgivenButWhenAllFailTheLastFailureIsGiven)
{
    // Builds the failure expected from a recogniser's code; the text must match the "busy" given
    // in the scripts.
    const auto recognition = [](int code) {
        return SpeechReader::Failure {SpeechReader::speechDomain, code, "busy"};
    };
    {
        Fakes fakes;
        // The default 25 s make three pieces. The middle one supplies a word at 10 + 1 = 11 s, and
        // that single word is enough to drop both failures.
        fakes.recognizer->answers
            = {failed(7, "busy"), heard({{"hello", 1, 0.4}}), failed(8, "busy")};
        const auto result = SpeechReader::readWords("/v.mp4", fakes.platform());
        EXPECT_FALSE(result.failure);
        ASSERT_EQ(result.words.size(), 1u);
        EXPECT_EQ(result.words[0].time, 11);
    }
    {
        Fakes fakes;
        // Silence in the middle piece neither counts as a failure nor excuses the others. Of codes
        // 7 and 9 the later one is reported.
        fakes.recognizer->answers
            = {failed(7, "busy"), failed(SpeechRecognizer::noSpeechCode, {}), failed(9, "busy")};
        const auto result = SpeechReader::readWords("/v.mp4", fakes.platform());
        EXPECT_EQ(result.failure, recognition(9));
    }
    {
        Fakes fakes;
        fakes.recognizer->answers = {failed(7, "busy")};
        const auto result = SpeechReader::readWords("/v.mp4", fakes.platform());
        EXPECT_EQ(result.failure, recognition(7)); // later pieces heard no speech
    }
    {
        Fakes fakes;
        // Having no recogniser for the language is a failure of its own kind, told apart by its
        // code and text.
        fakes.hasRecognizer = false;
        const auto result = SpeechReader::readWords("/v.mp4", fakes.platform());
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->code, SpeechReader::unsupportedCode);
        EXPECT_EQ(result.failure->description, SpeechReader::unsupportedText);
    }
}

TEST(SpeechReader, TemporaryFilesArePrivateAndGoneAfterEveryOutcome)
{
    // Matches the last part of the path: the slash fixes the start of the name and $ its end. The
    // hexadecimal digits must be upper case.
    const QRegularExpression name("/ombrel-(speech|part)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-"
                                  "F]{4}-[0-9A-F]{12}\\.m4a$");
    enum class Outcome { words, wholeExportFails, pieceExportFails, recognitionFails };
    for (Outcome outcome : {Outcome::words, Outcome::wholeExportFails, Outcome::pieceExportFails,
             Outcome::recognitionFails}) {
        Fakes fakes;
        // Two answers for three pieces, so the last piece hears no speech. When the second fails,
        // the first word still makes the reading a success with one word.
        fakes.recognizer->answers = {heard({{"one", 1, 0.5}}),
            outcome == Outcome::recognitionFails ? failed(3, "broken") : heard({{"two", 1, 0.5}})};
        if (outcome == Outcome::wholeExportFails)
            fakes.failingExport = 0;
        // Export 0 is the soundtrack and 1 the first piece, so 2 is the second piece, which fails
        // after a word has been heard.
        if (outcome == Outcome::pieceExportFails)
            fakes.failingExport = 2;
        fakes.recognizer->onPiece = [&](const QString& file) {
            const QFileInfo info(file);
            // The mask covers the owner, user, group and other bits, so access for anyone else
            // fails the check. Qt reports the current user's rights apart from the owner's, hence
            // both pairs.
            EXPECT_EQ(info.permissions() & 0x7777,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            // Also holds for the second and third pieces, so each piece file must be gone before
            // the next one is recognised.
            EXPECT_EQ(fakes.leftInFolder().size(), 2); // the soundtrack and this piece
        };
        const auto result = SpeechReader::readWords("/v.mp4", fakes.platform());
        EXPECT_TRUE(fakes.leftInFolder().isEmpty()) << int(outcome);
        for (const QString& file : fakes.filesSeen)
            EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
        switch (outcome) {
        case Outcome::words:
        case Outcome::recognitionFails:
            EXPECT_FALSE(result.failure);
            EXPECT_EQ(result.words.size(), outcome == Outcome::words ? 2u : 1u);
            break;
        case Outcome::wholeExportFails:
        case Outcome::pieceExportFails: // words already heard are dropped
            EXPECT_TRUE(result.words.empty());
            ASSERT_TRUE(result.failure);
            EXPECT_EQ(result.failure->domain, SpeechReader::audioDomain);
            EXPECT_EQ(result.failure->description, "The disk is full.");
            // Unlike a failed recognition, a failed export ends the reading at once: no export
            // follows the failing one.
            EXPECT_EQ(fakes.exports.size(), outcome == Outcome::wholeExportFails ? 1u : 3u);
            break;
        }
    }
}

TEST(SpeechReader, TheLanguageSettingChoosesTheRecogniser)
{
    // The setting is kept outside the test, so it is cleared first to start from a known state.
    Defaults::standard().remove(SpeechReader::languageKey);
    EXPECT_EQ(SpeechReader::languages().front().name, "Same as My Computer");
    EXPECT_EQ(SpeechReader::languages().front().code, std::nullopt);

    Fakes fakes;
    fakes.duration = 5;
    SpeechReader::setLanguage(QStringLiteral("fr-FR"));
    SpeechReader::readWords("/v.mp4", fakes.platform());
    // Null removes the stored key instead of storing an empty value, and the next reading then
    // asks for a recogniser with no locale.
    SpeechReader::setLanguage(std::nullopt);
    EXPECT_FALSE(Defaults::standard().contains(SpeechReader::languageKey));
    SpeechReader::readWords("/v.mp4", fakes.platform());
    EXPECT_EQ(fakes.locales,
        std::vector<std::optional<QString>>({QStringLiteral("fr-FR"), std::nullopt}));

    // These ask the real factory, not the fake. Null is the answer that readWords turns into the
    // unsupported failure.
    EXPECT_EQ(SpeechRecognizer::make(QStringLiteral("fr-FR")), nullptr);
    EXPECT_EQ(SpeechRecognizer::make(QStringLiteral("de-DE")), nullptr);
}

TEST(SpeechReader, TheRealExportCutsA25SecondSoundtrackIntoItsPieces)
{
    QTemporaryDir sources;
    const QString wav = sources.filePath("long.wav");
    ASSERT_TRUE(test::writeWav(wav, test::tone(25, 44100), 44100));
    Fakes fakes;
    SpeechReader::Platform platform = SpeechReader::Platform::standard();
    // Points the real export at the fakes' folder, so that leftInFolder() sees its files.
    platform.folder = [&] { return fakes.folder.path(); };
    std::vector<double> lengths;
    // Measured while each piece is being recognised, since the files are deleted afterwards. An
    // unreadable length becomes -1 and fails the comparisons below.
    fakes.recognizer->onPiece
        = [&](const QString& file) { lengths.push_back(MediaAudio::duration(file).value_or(-1)); };
    platform.recognizer = [&](const std::optional<QString>&) { return fakes.recognizer; };
    const auto result = SpeechReader::readWords(wav, platform);
    EXPECT_FALSE(result.failure);
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_NEAR(lengths[0], 10.5, 0.1);
    EXPECT_NEAR(lengths[1], 10.5, 0.1);
    EXPECT_NEAR(lengths[2], 5.0, 0.1);
    EXPECT_TRUE(fakes.leftInFolder().isEmpty());
}

TEST(SpeechReader, ASpokenSentenceGivesWordsInTimeOrder)
{
    // Two seconds of quiet first, so the times must come from the soundtrack, not the piece.
    const std::vector<qint16> spoken
        = test::spokenSamples(QStringLiteral("I want to go home today"));
    ASSERT_FALSE(spoken.empty());
    // Both the padding and the speech are written at speechRate, so 2 * speechRate zero samples
    // last two seconds.
    std::vector<qint16> padded(size_t(2 * MediaAudio::speechRate), 0);
    padded.insert(padded.end(), spoken.begin(), spoken.end());
    QTemporaryDir sources;
    const QString video = sources.filePath("video.wav");
    ASSERT_TRUE(test::writeWav(video, padded, MediaAudio::speechRate));
    const double total = double(padded.size()) / MediaAudio::speechRate;

    QTemporaryDir folder;
    SpeechReader::Platform platform = SpeechReader::Platform::standard();
    platform.folder = [&] { return folder.path(); };
    // Goes through the asynchronous entry point, and waitFor blocks here until the coroutine has
    // finished.
    const auto result
        = QCoro::waitFor(SpeechReader::words(QUrl::fromLocalFile(video), {}, platform));
    ASSERT_FALSE(result.failure) << result.failure->description.toStdString();
    QStringList said;
    for (const Word& word : result.words)
        said << word.text;
    ASSERT_GE(result.words.size(), 3u) << said.join(' ').toStdString();
    EXPECT_TRUE(said.contains("today")) << said.join(' ').toStdString();
    // The speech starts at 2 s; 0.2 s is allowed for a recogniser that places the first word
    // early. A time counted without the quiet would be far below this.
    EXPECT_GE(result.words.front().time, 1.8);
    // Each word must start at or after the end of the one before; 1e-9 only absorbs rounding.
    for (size_t i = 1; i < result.words.size(); ++i)
        EXPECT_GE(
            result.words[i].time, result.words[i - 1].time + result.words[i - 1].duration - 1e-9);
    EXPECT_LE(result.words.back().time + result.words.back().duration, total + 0.05);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// The child of the next test: reads a long soundtrack with a recogniser that never answers.
TEST(SpeechReader, DISABLED_ChildThatIsKilledWhileListening)
{
    const QString folder = qEnvironmentVariable("OMBREL_SPEECH_TEST_FOLDER");
    const QString source = qEnvironmentVariable("OMBREL_SPEECH_TEST_SOURCE");
    // With an empty folder the marker below would be written to the root directory.
    ASSERT_FALSE(folder.isEmpty());
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    recognizer->onPiece = [&](const QString&) {
        // The marker tells the parent that the soundtrack and the first piece are on disk. The
        // sleep keeps them there, and is longer than the 30 s the parent waits.
        QFile(folder + "/listening").open(QIODevice::WriteOnly);
        QThread::sleep(60);
    };
    SpeechReader::Platform platform = SpeechReader::Platform::standard();
    platform.folder = [&] { return folder; };
    platform.recognizer = [&](const std::optional<QString>&) { return recognizer; };
    SpeechReader::readWords(source, platform);
}

TEST(SpeechReader, FilesOfARunThatWasKilledAreRemovedAtTheNextStart)
{
    QTemporaryDir sources;
    const QString wav = sources.filePath("long.wav");
    ASSERT_TRUE(test::writeWav(wav, test::tone(15, 16000), 16000));
    QTemporaryDir folder;
    auto child
        = test::startSelf(QStringLiteral("SpeechReader.DISABLED_ChildThatIsKilledWhileListening"),
            {{"OMBREL_SPEECH_TEST_FOLDER", folder.path()}, {"OMBREL_SPEECH_TEST_SOURCE", wav}});
    ASSERT_TRUE(test::waitUntil(
        [&] { return QFile::exists(folder.filePath("listening")); }, std::chrono::seconds(30)));
    // A killed process runs no destructors or other clean-up, so its files stay. Waiting for it to
    // end ensures that nothing changes in the folder afterwards.
    child->kill();
    child->waitForFinished(5000);
    // The marker lies in the same folder and would otherwise be counted among the leftovers.
    QFile::remove(folder.filePath("listening"));
    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    // The soundtrack and the first piece. Without this check the test could pass with nothing to
    // remove.
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    QFile other(folder.filePath("notes.txt")); // not ours to remove
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // Must pick files by more than their place in the folder, since the notes file has to survive.
    SpeechReader::removeLeftovers(folder.path());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList {"notes.txt"});
}

TEST(SpeechReader, TheStandardFolderIsPrivate)
{
    const QString folder = SpeechReader::temporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    // Owner rights only, as for the files, plus the execute bit that a folder needs to be entered.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser);
}

} // namespace
} // namespace ombrel
