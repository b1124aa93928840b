/*
 * Runs a dictation as a chain of short recognitions over one running microphone. start() asks for
 * permission, permitted() checks the recogniser and microphone, and listen() starts a recognition
 * and feeds it sound through a tap. hearing() gathers the text and calls listen() again when a
 * recognition ends, until stop() or the second quiet ending. Results and sound levels are queued
 * to the main thread, where the dictation's state is changed.
 */
#include "reading/CommentDictation.h"

#include "platform/AudioEngine.h"
#include "platform/SpeechRecognizer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTextBoundaryFinder>

#include <cmath>

namespace ombrel {

// The destructor clears the pointer, so a callback must check both that the object can still be
// locked and that the pointer is set.
struct CommentDictation::Life {
    CommentDictation* dictation;
};

namespace commentdictation_detail {

// Runs `work` on the main thread, later, from any thread.
void onMainThread(std::function<void()> work)
{
    // The call is queued even when made on the main thread, so start() returns before permitted()
    // runs, however soon the answer comes.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Counts what a reader sees as characters: a letter followed by a combining accent is one. Empty
// text gives 0.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Leading digits, spaces and marks are skipped, and the word ends at the first character that is
// no letter: "3 Cats" gives "cats" and "Don't" gives "don".
QString firstWord(const QString& text)
{
    QString word;
    for (const QChar c : text) {
        if (c.isLetter())
            word += c;
        else if (!word.isEmpty())
            break;
    }
    return word.toLower();
}

} // namespace commentdictation_detail

CommentDictation::World CommentDictation::World::standard()
{
    World world;
    // An X11 desktop gives every program of the user its microphone, and recognition runs on
    // this computer: there is nobody to ask.
    world.askPermission = [](std::function<void(bool)> answer) { answer(true); };
    world.makeRecognizer = [] { return SpeechRecognizer::make(); };
    world.makeEngine = [] { return AudioEngine::microphone(); };
    return world;
}

// m_engine is made from m_world, so m_world must stay declared before it in the class.
CommentDictation::CommentDictation(World world)
    : m_world(std::move(world))
    , m_engine(m_world.makeEngine ? m_world.makeEngine() : nullptr)
    , m_life(std::make_shared<Life>(Life {this}))
{
}

CommentDictation::~CommentDictation()
{
    // Nobody is left to tell.
    m_onStop = nullptr;
    onLevel = nullptr;
    stop();
    m_life->dictation = nullptr;
}

void CommentDictation::start(const QString& after, std::function<void()> onStart,
    std::function<void(const QString&)> onWords, std::function<void()> onStop,
    std::function<void(const QString&)> problem)
{
    stop();
    std::weak_ptr<Life> life = m_life;
    auto answer = [life, after, onStart = std::move(onStart), onWords = std::move(onWords),
                      onStop = std::move(onStop), problem = std::move(problem)](bool granted) {
        commentdictation_detail::onMainThread([=] {
            if (auto alive = life.lock(); alive && alive->dictation)
                alive->dictation->permitted(granted, after, onStart, onWords, onStop, problem);
        });
    };
    // Having no way to ask counts as a refusal.
    if (m_world.askPermission)
        m_world.askPermission(answer);
    else
        answer(false);
}

void CommentDictation::permitted(bool granted, const QString& after,
    const std::function<void()>& onStart, std::function<void(const QString&)> onWords,
    std::function<void()> onStop, const std::function<void(const QString&)>& problem)
{
    auto tell = [&problem](const char* text) {
        if (problem)
            problem(QString::fromUtf8(text));
    };
    if (!granted)
        return tell(notAllowedText);
    // The recogniser stays local until every check has passed, so a refused start leaves the
    // members alone.
    std::shared_ptr<SpeechRecognizer> recognizer
        = m_world.makeRecognizer ? m_world.makeRecognizer() : nullptr;
    if (!recognizer || !recognizer->isAvailable())
        return tell(unavailableText);
    const AudioEngine::Format format = m_engine ? m_engine->inputFormat() : AudioEngine::Format {};
    if (format.sampleRate <= 0 || format.channels <= 0)
        return tell(noMicrophoneText);

    m_recognizer = std::move(recognizer);
    m_before = after.trimmed();
    m_heard.clear();
    m_quietEndings = 0;
    m_onWords = std::move(onWords);
    m_onStop = std::move(onStop);
    // Must be set before the engine starts: the tap's level reports depend on it, and stop() would
    // otherwise do nothing if the start fails.
    m_isListening = true;
    listen();
    if (!m_engine->start()) {
        // A failed start is reported through `problem` alone, so stop() must find no onStop to
        // call.
        m_onStop = nullptr;
        stop();
        return tell(microphoneFailedText);
    }
    if (m_isListening && onStart)
        onStart();
}

void CommentDictation::listen()
{
    if (!m_recognizer)
        return;
    // The new number makes results still queued from an earlier recognition stale; hearing() drops
    // them.
    const quint64 recognition = ++m_recognition;
    std::weak_ptr<Life> life = m_life;
    std::shared_ptr<LiveRecognition> request
        = m_recognizer->recognize([life, recognition](std::optional<QString> text, bool ended) {
              commentdictation_detail::onMainThread([life, recognition, text, ended] {
                  if (auto alive = life.lock(); alive && alive->dictation)
                      alive->dictation->hearing(recognition, text, ended);
              });
          });
    // Each tap feeds one request, so the old tap goes before the new one is installed. The engine
    // itself keeps running between recognitions.
    m_engine->removeTap();
    m_engine->installTap(
        tapFrames, [life, weakRequest = std::weak_ptr(request)](const AudioBuffer& buffer) {
            // Held weakly, so the tap doesn't keep a replaced recognition alive.
            if (auto request = weakRequest.lock())
                request->append(buffer);
            if (buffer.frames() < 1)
                return;
            const float decibels = level(buffer);
            commentdictation_detail::onMainThread([life, decibels] {
                auto alive = life.lock();
                if (!alive || !alive->dictation || !alive->dictation->m_isListening)
                    return;
                // Calls a copy, so the callback may replace onLevel while it runs.
                if (auto show = alive->dictation->onLevel)
                    show(decibels);
            });
        });
    m_request = std::move(request);
}

void CommentDictation::hearing(quint64 recognition, const std::optional<QString>& text, bool ended)
{
    if (recognition != m_recognition || !m_request)
        return; // a recognition that has been replaced or stopped
    if (text && !text->isEmpty()) {
        // The recogniser may drop its earlier words within one recognition. They are committed
        // here before m_heard is overwritten, or they would be lost.
        if (startedAfresh(m_heard, *text))
            m_before = joined(m_before, m_heard);
        m_heard = *text;
        m_quietEndings = 0;
        if (auto words = m_onWords)
            words(joined(m_before, *text));
    }
    // The words callback may have called stop() or start(), so the state is checked again.
    if (ended && m_isListening && recognition == m_recognition) {
        // One silent ending starts another recognition and a second in a row stops the dictation.
        // Any words heard set the count back to 0.
        if (m_heard.isEmpty())
            ++m_quietEndings;
        m_before = joined(m_before, m_heard);
        m_heard.clear();
        if (m_quietEndings < 2)
            listen();
        else
            stop();
    }
}

void CommentDictation::stop()
{
    if (!m_isListening)
        return;
    // Cleared first, so a nested stop() returns at once.
    m_isListening = false;
    m_recognizer.reset();
    if (m_engine) {
        m_engine->stop();
        m_engine->removeTap();
    }
    ++m_recognition;
    if (m_request) {
        m_request->endAudio();
        m_request->cancel();
        m_request.reset();
    }
    m_onWords = nullptr;
    // Moved out before the call, so it runs only once and may itself call start().
    auto onStop = std::move(m_onStop);
    m_onStop = nullptr;
    if (onStop)
        onStop();
}

bool CommentDictation::startedAfresh(const QString& old, const QString& now)
{
    const qsizetype oldCount = commentdictation_detail::characterCount(old);
    const qsizetype newCount = commentdictation_detail::characterCount(now);
    // Short texts are never judged. With 20 characters before, fewer than 12 now means a new
    // utterance, and 20 or more means the old one goes on. From 12 to 19, a different first word
    // decides.
    if (oldCount < 12)
        return false;
    if (newCount < oldCount * 6 / 10)
        return true;
    if (newCount >= oldCount)
        return false;
    return commentdictation_detail::firstWord(old) != commentdictation_detail::firstWord(now);
}

QString CommentDictation::joined(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    QString rest = b;
    const QChar last = a.back();
    // "Fix this." and "make it blue" become "Fix this. Make it blue".
    if (last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?'))
        rest[0] = rest[0].toUpper();
    return a + QLatin1Char(' ') + rest;
}

float CommentDictation::level(const AudioBuffer& buffer)
{
    const int frames = buffer.frames();
    if (frames < 1)
        return -120.0f;
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        // Samples are interleaved by channel, so stepping by the channel count stays on the first
        // one: 0, 2, 4 and so on in stereo.
        const double sample = buffer.samples[size_t(i * buffer.channels)];
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / frames);
    // An RMS of 0.1 gives -20 dB. The lower bound avoids the logarithm of zero and sets the floor
    // at -120.
    return float(20.0 * std::log10(std::max(rms, 0.000001)));
}

} // namespace ombrel
