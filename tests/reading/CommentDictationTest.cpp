/*
 * Drives CommentDictation with a fake permission, recogniser and engine, handed in through its
 * World, and checks the text it writes and the callbacks it makes. Session holds the fakes and
 * records starts, stops, words and problems. Its start() waits for a start or a problem; its say()
 * feeds one result to the newest recognition and waits for the effect, because results travel
 * through the main thread's queue. FileEngine plays spoken samples to a real recogniser instead.
 * Two tests cover the text rules alone: how pieces are joined, and when a text counts as a fresh
 * beginning.
 */
#include "reading/CommentDictation.h"

#include "platform/AudioEngine.h"
#include "platform/MediaAudio.h"
#include "platform/SpeechRecognizer.h"
#include "support/SpeechTestSupport.h"
#include "support/TestSupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ombrel {
namespace {

// A recognition whose results the test speaks through `say`.
class FakeLive final : public LiveRecognition {
public:
    explicit FakeLive(Handler handler)
        : m_handler(std::move(handler))
    {
    }
    void append(const AudioBuffer& buffer) override { appended.push_back(buffer); }
    void endAudio() override { audioEnded = true; }
    void cancel() override { cancelled = true; }
    // Calls the handler at once on the caller's thread, even after cancel() or endAudio(), so a
    // test can send results that come too late.
    void say(std::optional<QString> text, bool ended) { m_handler(std::move(text), ended); }

    std::vector<AudioBuffer> appended;
    bool audioEnded = false;
    bool cancelled = false;

private:
    Handler m_handler;
};

class FakeRecognizer final : public SpeechRecognizer {
public:
    bool available = true;
    // Keeps every recognition alive, so a test can still speak through one that the dictation has
    // already replaced.
    std::vector<std::shared_ptr<FakeLive>> made;

    bool isAvailable() const override { return available; }
    std::shared_ptr<LiveRecognition> recognize(LiveRecognition::Handler handler) override
    {
        made.push_back(std::make_shared<FakeLive>(std::move(handler)));
        return made.back();
    }
    Heard recognize(const QString&) override { return {}; }
};

class FakeEngine final : public AudioEngine {
public:
    Format format {48000, 1};
    bool startWorks = true;
    Tap tap;
    int starts = 0;
    int stops = 0;

    Format inputFormat() override { return format; }
    void installTap(int, Tap newTap) override { tap = std::move(newTap); }
    // Emptying the tap lets a test see whether the dictation left one behind after a failure.
    void removeTap() override { tap = nullptr; }
    bool start() override
    {
        ++starts;
        return startWorks;
    }
    void stop() override { ++stops; }
};

// Plays a recorded sound through the tap as a microphone would, then a quiet room.
class FileEngine final : public AudioEngine {
public:
    explicit FileEngine(std::vector<qint16> sound)
        : m_sound(std::move(sound))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { play(); });
    }
    Format inputFormat() override { return {MediaAudio::speechRate, 1}; }
    void installTap(int frames, Tap tap) override
    {
        m_frames = frames;
        m_tap = std::move(tap);
    }
    void removeTap() override { m_tap = nullptr; }
    bool start() override
    {
        m_timer.start(8); // eight times faster than it was spoken
        return true;
    }
    void stop() override { m_timer.stop(); }

private:
    void play()
    {
        // An empty tap must not be called, and the timer goes on running after removeTap() until
        // stop().
        if (!m_tap)
            return;
        AudioBuffer buffer {MediaAudio::speechRate, 1, {}};
        std::normal_distribution<float> hiss(0.0f, 0.0005f); // a real room is never silent
        for (int i = 0; i < m_frames; ++i, ++m_at) {
            // m_at runs on past the end of the sound, and from there each sample is hiss. Dividing
            // by 32768 brings 16-bit values into the range -1 to 1: 16384 becomes 0.5.
            const float sample
                = m_at < m_sound.size() ? float(m_sound[m_at]) / 32768.0f : hiss(m_random);
            buffer.samples.push_back(sample);
        }
        m_tap(buffer);
    }

    std::vector<qint16> m_sound;
    size_t m_at = 0;
    int m_frames = 1024;
    Tap m_tap;
    QTimer m_timer;
    std::mt19937 m_random {7};
};

// One dictation with fake parts, and everything it told.
struct Session {
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    FakeEngine* engine = nullptr;
    bool granted = true;
    bool hasRecognizer = true;
    std::unique_ptr<CommentDictation> dictation;
    int starts = 0;
    int stops = 0;
    QStringList words;
    QStringList problems;

    // The callbacks capture this, so a Session must stay where it was built. The engine has to be
    // made while the dictation is constructed, since a test sets its format before calling
    // start().
    Session()
    {
        CommentDictation::World world;
        world.askPermission = [this](std::function<void(bool)> answer) { answer(granted); };
        world.makeRecognizer = [this]() -> std::shared_ptr<SpeechRecognizer> {
            return hasRecognizer ? recognizer : nullptr;
        };
        world.makeEngine = [this] {
            auto made = std::make_unique<FakeEngine>();
            engine = made.get();
            return made;
        };
        dictation = std::make_unique<CommentDictation>(world);
    }

    void start(const QString& after = {})
    {
        // Taken beforehand so that a second start() waits for its own callback and is not
        // satisfied by the earlier one.
        const int started = starts;
        dictation->start(
            after, [this] { ++starts; }, [this](const QString& text) { words << text; },
            [this] { ++stops; }, [this](const QString& text) { problems << text; });
        test::waitUntil([&] { return starts > started || !problems.isEmpty(); });
    }

    FakeLive& current() { return *recognizer->made.back(); }
    void say(std::optional<QString> text, bool ended)
    {
        // Both counts are taken before speaking, because new words, a new recognition or the end
        // of listening may follow. A result that changes nothing, such as an empty text, meets
        // none of these conditions and uses up the 200 ms.
        const size_t recognitions = recognizer->made.size();
        const int heard = int(words.size());
        current().say(std::move(text), ended);
        // Results come back through the main thread's queue.
        test::waitUntil(
            [&] {
                return int(words.size()) > heard || recognizer->made.size() > recognitions
                    || !dictation->isListening();
            },
            std::chrono::milliseconds(200));
    }
};

TEST(CommentDictation, JoinedCapitalisesOnlyAfterTheEndOfASentence)
{
    // A full stop, question mark or exclamation mark raises the next letter; a colon or a plain
    // word does not. An empty side gives the other back with no space added.
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"Hello there.", "how are you", "Hello there. How are you"},
        {"hello", "world", "hello world"},
        {"Really?", "yes", "Really? Yes"},
        {"Stop!", "now", "Stop! Now"},
        {"Note:", "first words", "Note: first words"},
        {"", "x", "x"},
        {"x", "", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommentDictation::joined(c.a, c.b), QString::fromUtf8(c.joined)) << c.a;
}

TEST(CommentDictation, StartedAfreshWhenTheTextShrinksOrItsFirstWordChanges)
{
    const QString old = QStringLiteral("open the settings window"); // 24 characters
    // A long enough old text counts as started afresh when the new one is shorter and either falls
    // below six tenths of its length or begins with another word. "the settings window" has 19
    // characters, above 14, so its first word decides. In the digits case the limit is 14 x 6 / 10
    // = 8 and the new text has 10, so the first words are compared, and both are empty.
    const struct {
        QString from;
        QString to;
        bool afresh;
    } cases[] = {
        {old, "close it", true}, // 8 characters, below 24 x 6 / 10 = 14
        {old, "open the settings", false}, // same first word
        {old, "the settings window", true}, // first words differ
        {old, "Open, the settings", false}, // letters only, lower-cased
        {old, "something else entirely!", false}, // 24 characters: never afresh
        {old, "open the settings window and", false},
        {"short one", "x", false}, // 9 characters: always false
        {"short one", "completely different", false},
        {"12345678901234", "42 4242 42", false}, // no letters: both first words empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommentDictation::startedAfresh(c.from, c.to), c.afresh)
            << c.from.toStdString() << " -> " << c.to.toStdString();
}

TEST(CommentDictation, WordsFollowTheTextAlreadyThereAcrossPauses)
{
    Session session;
    session.start(QStringLiteral("  Note:\n"));
    ASSERT_EQ(session.starts, 1);
    EXPECT_TRUE(session.dictation->isListening());
    EXPECT_EQ(session.dictation->before(), "Note:");
    EXPECT_EQ(session.engine->starts, 1);

    session.say(QStringLiteral("the button"), false);
    session.say(QStringLiteral("the button is blue."), true); // a pause ends it
    ASSERT_EQ(session.recognizer->made.size(), 2u); // and a new recognition starts
    // A finished recognition moves its text into before(), so what the next one hears is added to
    // it and does not replace it.
    EXPECT_EQ(session.dictation->before(), "Note: the button is blue.");

    session.say(QStringLiteral("make it green"), false);
    session.say(QString(), false); // an empty text changes nothing
    // Within one recognition each result replaces the one before it. "Make" gets its capital
    // because before() now ends in a full stop.
    EXPECT_EQ(session.words,
        QStringList({"Note: the button", "Note: the button is blue.",
            "Note: the button is blue. Make it green"}));
    EXPECT_EQ(session.stops, 0);
}

TEST(CommentDictation, ARecogniserThatStartsAfreshHasItsEarlierTextKept)
{
    Session session;
    session.start();
    session.say(QStringLiteral("open the settings window"), false);
    // 8 characters against 24 is below the limit of 14, so the earlier text is kept in front
    // instead of being overwritten. It does not end a sentence, so "close" keeps its small letter.
    session.say(QStringLiteral("close it"), false);
    EXPECT_EQ(session.words.last(), "open the settings window close it");
    EXPECT_EQ(session.dictation->heard(), "close it");
}

TEST(CommentDictation, TwoQuietRecognitionsInARowStopOnce)
{
    Session session;
    session.start();
    // An ending without text counts as quiet. One alone leads to a new recognition; two in a row
    // end the dictation.
    session.say(std::nullopt, true);
    EXPECT_EQ(session.dictation->quietEndings(), 1);
    session.say(QStringLiteral("hello"), true); // words in between reset the count
    EXPECT_EQ(session.dictation->quietEndings(), 0);
    session.say(std::nullopt, true);
    EXPECT_TRUE(session.dictation->isListening());
    session.say(std::nullopt, true);
    EXPECT_FALSE(session.dictation->isListening());
    EXPECT_EQ(session.stops, 1);
    EXPECT_EQ(session.engine->stops, 1);
    EXPECT_TRUE(session.current().cancelled);

    // A stop() when nothing is running must not report a second stop.
    session.dictation->stop();
    EXPECT_EQ(session.stops, 1);
}

TEST(CommentDictation, EachFailureIsToldOnceWithItsTextInTheOrderOfChecking)
{
    enum class Fault { denied, noRecognizer, unavailable, noRate, noChannels, startFails };
    const struct {
        Fault fault;
        const char* text;
    } cases[] = {
        {Fault::denied, CommentDictation::notAllowedText},
        {Fault::noRecognizer, CommentDictation::unavailableText},
        {Fault::unavailable, CommentDictation::unavailableText},
        {Fault::noRate, CommentDictation::noMicrophoneText},
        {Fault::noChannels, CommentDictation::noMicrophoneText},
        {Fault::startFails, CommentDictation::microphoneFailedText},
    };
    for (const auto& c : cases) {
        Session session;
        // Every later check fails too, so the text shows which check came first.
        session.granted = c.fault != Fault::denied;
        session.hasRecognizer = c.fault != Fault::denied && c.fault != Fault::noRecognizer;
        session.recognizer->available = c.fault != Fault::unavailable;
        // A rate of 0 with 2 channels, and 44100 with 0 channels, each spoil one half of the
        // format. Only startFails gets a usable format, as the engine's start() would not be
        // reached otherwise.
        session.engine->format = c.fault == Fault::noChannels ? AudioEngine::Format {44100, 0}
            : c.fault == Fault::startFails                    ? AudioEngine::Format {48000, 1}
                                                              : AudioEngine::Format {0, 2};
        session.engine->startWorks = false;
        session.start();
        // Session::start() returns at the first problem; a second report still in the queue would
        // arrive in this time.
        test::spinEventLoop(std::chrono::milliseconds(20));
        EXPECT_EQ(session.problems, QStringList {QString::fromUtf8(c.text)}) << int(c.fault);
        EXPECT_EQ(session.starts, 0);
        EXPECT_EQ(session.stops, 0);
        EXPECT_FALSE(session.dictation->isListening());
        // No tap may stay behind, whether none was installed or the engine failed to start
        // afterwards.
        EXPECT_FALSE(session.engine->tap);
    }
}

TEST(CommentDictation, ResultsOfARecognitionThatEndedOrWasReplacedAreIgnored)
{
    Session session;
    session.start();
    auto first = session.recognizer->made.back();
    session.say(std::nullopt, true); // the first ends; a second starts
    // Spoken directly through the old object, since Session::say() would address the newest one.
    first->say(QStringLiteral("late words"), false);
    test::spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_TRUE(session.words.isEmpty());

    auto second = session.recognizer->made.back();
    session.dictation->stop();
    EXPECT_TRUE(second->audioEnded);
    // While listening, an ending leads to the next recognition; after stop() it must not, so the
    // count below stays at 2.
    second->say(QStringLiteral("after the stop"), true);
    test::spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_TRUE(session.words.isEmpty());
    EXPECT_EQ(session.stops, 1);
    EXPECT_EQ(session.recognizer->made.size(), 2u);
}

TEST(CommentDictation, StartingAgainStopsTheDictationInProgressFirst)
{
    Session session;
    session.start();
    session.start(QStringLiteral("again"));
    EXPECT_EQ(session.stops, 1);
    EXPECT_EQ(session.starts, 2);
    EXPECT_EQ(session.dictation->before(), "again");
}

TEST(CommentDictation, TheTapFeedsTheRecognitionAndReportsLevelsWhileListening)
{
    Session session;
    QList<float> levels;
    session.dictation->onLevel = [&](float level) { levels << level; };
    session.start();
    ASSERT_TRUE(session.engine->tap);

    // 1,024 frames of two channels. A constant 0.5 gives 20 x log10(0.5), about -6.02 dB. For
    // silence the logarithm has no finite value, so the level ends at a floor of -120.
    const AudioBuffer half {48000, 2, std::vector<float>(2048, 0.5f)};
    const AudioBuffer silence {48000, 1, std::vector<float>(1024, 0.0f)};
    session.engine->tap(half);
    session.engine->tap(silence);
    ASSERT_TRUE(test::waitUntil([&] { return levels.size() == 2; }));
    EXPECT_NEAR(levels[0], 20.0 * std::log10(0.5), 0.01);
    EXPECT_FLOAT_EQ(levels[1], -120.0f);
    EXPECT_EQ(session.current().appended.size(), 2u);

    // This level is still waiting in the queue when stop() is called, so it has to be dropped on
    // arrival.
    session.engine->tap(half); // heard just before the stop: no level after it
    session.dictation->stop();
    test::spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_EQ(levels.size(), 2);
}

TEST(CommentDictation, ADictationDestroyedWhileAskingTellsNobody)
{
    std::function<void(bool)> answer;
    CommentDictation::World world;
    world.askPermission = [&](std::function<void(bool)> reply) { answer = std::move(reply); };
    world.makeRecognizer = [] { return std::make_shared<FakeRecognizer>(); };
    world.makeEngine = [] { return std::make_unique<FakeEngine>(); };
    bool told = false;
    {
        CommentDictation dictation(world);
        dictation.start(
            {}, [&] { told = true; }, {}, [&] { told = true; },
            [&](const QString&) { told = true; });
    }
    // The answer comes only after the dictation is destroyed, so the reply it handed out must do
    // nothing once its owner is gone.
    answer(true);
    test::spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_FALSE(told);
}

TEST(CommentDictation, SpeechFromAFileIsWrittenAndTwoQuietEndingsStopIt)
{
    const std::vector<qint16> sound
        = test::spokenSamples(QStringLiteral("I want to go home today"));
    ASSERT_FALSE(sound.empty());
    auto recognizer = SpeechRecognizer::make(QStringLiteral("en-GB"));
    ASSERT_TRUE(recognizer && recognizer->isAvailable());

    CommentDictation::World world;
    world.askPermission = [](std::function<void(bool)> answer) { answer(true); };
    world.makeRecognizer = [&] { return recognizer; };
    world.makeEngine = [&] { return std::make_unique<FileEngine>(sound); };
    CommentDictation dictation(world);
    bool started = false;
    int stops = 0;
    QStringList words;
    QStringList problems;
    dictation.start(
        QStringLiteral("Note."), [&] { started = true; },
        [&](const QString& text) { words << text; }, [&] { ++stops; },
        [&](const QString& text) { problems << text; });
    // Nothing here calls stop(): the hiss after the sound has to bring the two quiet endings.
    // Should a problem be reported instead, stops stays 0 and the wait lasts the full 90 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return stops > 0; }, std::chrono::seconds(90)));
    EXPECT_TRUE(started);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(stops, 1);
    ASSERT_FALSE(words.isEmpty());
    const QString last = words.last();
    EXPECT_TRUE(last.startsWith("Note. ")) << last.toStdString();
    EXPECT_TRUE(last.endsWith('.')) << last.toStdString(); // the pause finished the sentence
    // "Note." and the six spoken words would make seven; four leaves room for words misheard or
    // missed.
    EXPECT_GE(last.split(' ', Qt::SkipEmptyParts).size(), 4) << last.toStdString();
    EXPECT_TRUE(last.contains("today", Qt::CaseInsensitive)) << last.toStdString();
}

TEST(CommentDictation, WithoutAMicrophoneItSaysSoAndNeverStarts)
{
    if (!QMediaDevices::audioInputs().isEmpty())
        GTEST_SKIP() << "this machine has a sound input";
    CommentDictation dictation;
    bool started = false;
    QStringList problems;
    dictation.start(
        {}, [&] { started = true; }, {}, {}, [&](const QString& text) { problems << text; });
    ASSERT_TRUE(test::waitUntil([&] { return !problems.isEmpty(); }));
    // The recogniser is checked before the microphone, so on a machine that has neither, the text
    // is the one about the recogniser.
    const char* expected = SpeechRecognizer::make() ? CommentDictation::noMicrophoneText
                                                    : CommentDictation::unavailableText;
    EXPECT_EQ(problems, QStringList {QString::fromUtf8(expected)});
    EXPECT_FALSE(started);
    EXPECT_FALSE(dictation.isListening());
}

} // namespace
} // namespace ombrel
