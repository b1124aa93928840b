#include "modules/media/MediaModule.h"
#include "modules/speech/SpeechModule.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <pocketsphinx.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#ifndef OMBREL_SPEECH_MODEL_DIR
#define OMBREL_SPEECH_MODEL_DIR "/usr/share/pocketsphinx/model"
#endif

extern "C" void err_set_logfp(FILE* stream);
// The media module this one stands on, for the sound of files.
extern "C" const void* ombrel_media_table();

namespace ombrel::speech {

namespace speechrecognizer_detail {

constexpr int rate = MediaAudio::speechRate;
constexpr int framesPerSecond = 100; // the decoder's frame rate
// How long the decoder waits in silence after speech before it calls it a pause, in frames.
constexpr const char* pauseFrames = "100";
// A live recognition in which nobody speaks for this long ends with nothing heard.
constexpr int quietLimitSamples = 5 * rate;
// Live partial texts are asked for at most this often (in samples of sound).
constexpr int partialEverySamples = rate / 5;
constexpr int chunkSamples = 4096;
// Idle decoders kept for the next recognition; each holds the language model.
constexpr size_t keptDecoders = 2;

// The formatted text of recognised words: "I" for the pronoun, the first letter in capitals,
// and a full stop at the end when `finished`.
QString formatted(const QStringList& words, bool finished)
{
    QString text = words.join(QLatin1Char(' '));
    if (text.isEmpty())
        return text;
    text[0] = text[0].toUpper();
    if (finished)
        text += QLatin1Char('.');
    return text;
}

QString modelFolder()
{
    return QStringLiteral(OMBREL_SPEECH_MODEL_DIR "/en-us");
}

bool modelInstalled()
{
    const QString folder = modelFolder();
    return QFileInfo(folder + QStringLiteral("/en-us")).isDir()
        && QFileInfo::exists(folder + QStringLiteral("/en-us.lm.bin"))
        && QFileInfo::exists(folder + QStringLiteral("/cmudict-en-us.dict"));
}

// Loading the model takes seconds, so decoders are kept and handed to one user at a time.
class DecoderPool {
public:
    ps_decoder_t* take()
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            ps_decoder_t* decoder = m_idle.back();
            m_idle.pop_back();
            return decoder;
        }
        err_set_logfp(nullptr);
        const QByteArray folder = QFile::encodeName(modelFolder());
        const QByteArray hmm = folder + "/en-us";
        const QByteArray lm = folder + "/en-us.lm.bin";
        const QByteArray dict = folder + "/cmudict-en-us.dict";
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
            lm.constData(), "-dict", dict.constData(), "-logfn", "/dev/null", "-vad_postspeech",
            pauseFrames, nullptr);
        if (!config)
            return nullptr;
        ps_decoder_t* decoder = ps_init(config);
        cmd_ln_free_r(config); // the decoder keeps its own reference
        return decoder;
    }

    void give(ps_decoder_t* decoder)
    {
        if (!decoder)
            return;
        std::lock_guard lock(m_mutex);
        if (m_idle.size() < keptDecoders)
            m_idle.push_back(decoder);
        else
            ps_free(decoder);
    }

private:
    std::mutex m_mutex;
    std::vector<ps_decoder_t*> m_idle;
};

DecoderPool& pool()
{
    // Never destroyed: a recognition on another thread may still hand its decoder back while the
    // program ends.
    static auto* decoders = new DecoderPool;
    return *decoders;
}

// A word of the decoder's dictionary as a person writes it: fillers and silences are none,
// alternative pronunciations ("the(2)") lose their number.
std::optional<QString> spokenWord(const char* word)
{
    if (!word || !*word || word[0] == '<' || word[0] == '[')
        return std::nullopt;
    QString text = QString::fromUtf8(word);
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    if (paren > 0)
        text.truncate(paren);
    if (text == QLatin1String("i"))
        text = QStringLiteral("I");
    return text;
}

QStringList hypothesisWords(ps_decoder_t* decoder)
{
    QStringList words;
    int32 score = 0;
    const char* text = ps_get_hyp(decoder, &score);
    if (!text)
        return words;
    for (const QString& word : QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (auto spoken = spokenWord(word.toUtf8().constData()))
            words << *spoken;
    return words;
}

// Turns microphone buffers (any rate, first channel) into 16-bit samples at `rate`.
class Converter {
public:
    ~Converter() { swr_free(&m_resampler); }

    const std::vector<qint16>& convert(const AudioBuffer& buffer)
    {
        m_out.clear();
        const int frames = buffer.frames();
        if (frames <= 0 || buffer.sampleRate <= 0)
            return m_out;
        if (!m_resampler || buffer.sampleRate != m_rate) {
            swr_free(&m_resampler);
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_S16, rate, &mono,
                    AV_SAMPLE_FMT_FLT, buffer.sampleRate, 0, nullptr)
                    < 0
                || swr_init(m_resampler) < 0) {
                swr_free(&m_resampler);
                return m_out;
            }
            m_rate = buffer.sampleRate;
        }
        m_first.resize(size_t(frames));
        for (int i = 0; i < frames; ++i)
            m_first[size_t(i)] = buffer.samples[size_t(i * buffer.channels)];
        const int room = swr_get_out_samples(m_resampler, frames);
        m_out.resize(size_t(std::max(room, 0)));
        auto* out = reinterpret_cast<uint8_t*>(m_out.data());
        const auto* in = reinterpret_cast<const uint8_t*>(m_first.data());
        const int made = swr_convert(m_resampler, &out, room, &in, frames);
        m_out.resize(size_t(std::max(made, 0)));
        return m_out;
    }

private:
    SwrContext* m_resampler = nullptr;
    int m_rate = 0;
    std::vector<float> m_first;
    std::vector<qint16> m_out;
};

// The live recognition's state, shared by its owner and its thread.
struct LiveState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AudioBuffer> sound;
    bool soundEnded = false;
    bool cancelled = false;
    LiveRecognition::Handler handler;

    void tell(std::optional<QString> text, bool ended)
    {
        LiveRecognition::Handler call;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            call = handler;
        }
        if (call)
            call(std::move(text), ended);
    }
};

// Starts a new utterance whose times count from zero: a decoder from the pool would otherwise
// go on counting from its last use.
bool startFresh(ps_decoder_t* decoder)
{
    return decoder && ps_start_stream(decoder) >= 0 && ps_start_utt(decoder) >= 0;
}

void listenLive(const std::shared_ptr<LiveState>& state)
{
    ps_decoder_t* decoder = pool().take();
    if (!startFresh(decoder)) {
        pool().give(decoder);
        state->tell(std::nullopt, true);
        return;
    }
    Converter converter;
    bool open = true; // the decoder's utterance has not been ended
    bool heardSpeech = false;
    qint64 samples = 0;
    qint64 sinceAsked = 0;
    QString shown;
    auto finish = [&] {
        ps_end_utt(decoder);
        open = false;
        const QStringList words = hypothesisWords(decoder);
        state->tell(words.isEmpty() ? std::nullopt : std::optional(formatted(words, true)), true);
    };
    for (;;) {
        AudioBuffer buffer;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock,
                [&] { return state->cancelled || state->soundEnded || !state->sound.empty(); });
            if (state->cancelled)
                break;
            if (state->sound.empty()) { // the sound ended
                lock.unlock();
                finish();
                break;
            }
            buffer = std::move(state->sound.front());
            state->sound.pop_front();
        }
        const std::vector<qint16>& converted = converter.convert(buffer);
        if (converted.empty())
            continue;
        ps_process_raw(decoder, converted.data(), converted.size(), FALSE, FALSE);
        samples += qint64(converted.size());
        sinceAsked += qint64(converted.size());
        if (ps_get_in_speech(decoder)) {
            heardSpeech = true;
            if (sinceAsked >= partialEverySamples) {
                sinceAsked = 0;
                const QStringList words = hypothesisWords(decoder);
                const QString text = formatted(words, false);
                if (!words.isEmpty() && text != shown) {
                    shown = text;
                    state->tell(text, false);
                }
            }
        } else if (heardSpeech) { // a pause after speech ends the recognition
            finish();
            break;
        } else if (samples >= quietLimitSamples) {
            ps_end_utt(decoder);
            open = false;
            state->tell(std::nullopt, true);
            break;
        }
    }
    if (open)
        ps_end_utt(decoder); // cancelled: the next user starts from a clean decoder
    pool().give(decoder);
}

class PocketLive final : public LiveRecognition {
public:
    explicit PocketLive(Handler handler)
        : m_state(std::make_shared<LiveState>())
    {
        m_state->handler = std::move(handler);
        std::thread([state = m_state] { listenLive(state); }).detach();
    }
    ~PocketLive() override { cancel(); }

    void append(const AudioBuffer& buffer) override
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->soundEnded || m_state->cancelled)
            return;
        m_state->sound.push_back(buffer);
        m_state->wake.notify_one();
    }
    void endAudio() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->soundEnded = true;
        m_state->wake.notify_one();
    }
    void cancel() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->cancelled = true;
        m_state->handler = nullptr;
        m_state->sound.clear();
        m_state->wake.notify_one();
    }

private:
    std::shared_ptr<LiveState> m_state;
};

class PocketSphinx final : public SpeechRecognizer {
public:
    bool isAvailable() const override { return modelInstalled(); }

    std::shared_ptr<LiveRecognition> recognize(LiveRecognition::Handler handler) override
    {
        return std::make_shared<PocketLive>(std::move(handler));
    }

    Heard recognize(const QString& file) override
    {
        Heard heard;
        QString problem;
        const auto samples = static_cast<const modules::MediaModule*>(ombrel_media_table())
                                 ->speechSamples(file, &problem);
        if (!samples) {
            heard.errorCode = unreadableCode;
            heard.error = problem;
            return heard;
        }
        ps_decoder_t* decoder = pool().take();
        if (!startFresh(decoder)) {
            pool().give(decoder);
            heard.errorCode = unreadableCode;
            heard.error = QStringLiteral("Speech recognition couldn't start.");
            return heard;
        }
        for (size_t at = 0; at < samples->size(); at += chunkSamples) {
            const size_t count = std::min<size_t>(chunkSamples, samples->size() - at);
            ps_process_raw(decoder, samples->data() + at, count, FALSE, FALSE);
        }
        ps_end_utt(decoder);
        for (ps_seg_t* segment = ps_seg_iter(decoder); segment; segment = ps_seg_next(segment)) {
            const auto word = spokenWord(ps_seg_word(segment));
            if (!word)
                continue;
            int start = 0;
            int end = 0;
            ps_seg_frames(segment, &start, &end);
            heard.segments.push_back({*word, double(start) / framesPerSecond,
                double(end - start + 1) / framesPerSecond});
        }
        pool().give(decoder);
        if (heard.segments.empty()) {
            heard.errorCode = noSpeechCode;
            heard.error = QStringLiteral("No speech was found.");
        }
        return heard;
    }
};

} // namespace speechrecognizer_detail

} // namespace ombrel::speech

extern "C" __attribute__((visibility("default"))) const void* ombrel_speech_table()
{
    static const ombrel::modules::SpeechModule table {
        .makeEnglish = []() -> std::shared_ptr<ombrel::SpeechRecognizer> {
            namespace detail = ombrel::speech::speechrecognizer_detail;
            if (!detail::modelInstalled())
                return nullptr;
            return std::make_shared<detail::PocketSphinx>();
        },
    };
    return &table;
}
