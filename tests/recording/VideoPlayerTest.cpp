#include "recording/VideoPlayer.h"
#include "platform/Movie.h"
#include "platform/SoundOutput.h"
#include "support/TestMovie.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace ombrel;
using test::TestMovie;
using test::waitUntil;

namespace videoplayertest {

constexpr double tone = 440; // the test movies' sound, 0.2 loud, from time 0

// How far (seconds) `samples` (channel 0 of `channels`, at `rate`) lie from the test tone as
// it sounds from `time` on: 0 when they are the tone of that very moment.
double toneOffset(const std::vector<float>& samples, int rate, int channels, double time)
{
    double along = 0, across = 0;
    const size_t frames = std::min<size_t>(samples.size() / size_t(channels), size_t(rate / 10));
    for (size_t i = 0; i < frames; ++i) {
        const double phase = 2 * std::numbers::pi * tone * (time + double(i) / rate);
        along += samples[i * size_t(channels)] * std::sin(phase);
        across += samples[i * size_t(channels)] * std::cos(phase);
    }
    // The samples are sin(phase - shift): across / along = -tan(shift).
    return std::atan2(-across, along) / (2 * std::numbers::pi * tone);
}

// Stands in for the speakers: takes whatever it is given and says as much was heard as the
// test sets.
struct FakeSpeakers {
    int starts = 0;
    int rate = 0;
    int channels = 0;
    bool playing = false;
    bool paused = false;
    bool broken = false;
    bool noDevice = false;
    double volume = 1;
    qint64 heardMicroseconds = 0;
    std::vector<float> written; // since the last start

    struct Output final : SoundOutput {
        explicit Output(FakeSpeakers* fake)
            : fake(fake)
        {
        }
        bool start(int sampleRate, int channelCount) override
        {
            if (fake->noDevice)
                return false;
            ++fake->starts;
            fake->rate = sampleRate;
            fake->channels = channelCount;
            fake->written.clear();
            fake->heardMicroseconds = 0;
            fake->playing = true;
            fake->paused = false;
            return true;
        }
        int sampleRate() const override { return fake->rate; }
        int channels() const override { return fake->channels; }
        qint64 room() override { return fake->playing ? 4096 : 0; }
        qint64 write(const float* samples, qint64 frames) override
        {
            fake->written.insert(fake->written.end(), samples, samples + frames * fake->channels);
            return frames;
        }
        qint64 heardMicroseconds() override
        {
            return std::min(fake->heardMicroseconds, qint64(fake->writtenSeconds() * 1e6));
        }
        void pause() override { fake->paused = true; }
        void resume() override { fake->paused = false; }
        void stop() override { fake->playing = false; }
        void setVolume(double volume) override { fake->volume = volume; }
        bool failed() override { return fake->broken; }
        FakeSpeakers* fake;
    };

    VideoPlayerSound::Outputs outputs()
    {
        return [this] { return std::make_unique<Output>(this); };
    }
    double writtenSeconds() const
    {
        return channels ? double(written.size()) / channels / rate : 0;
    }
};

class VideoPlaying : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        TestMovie movie;
        movie.frames = 400; // key frames every two seconds: reading on, seeking back and ahead
        ASSERT_EQ(movie.write(s_dir->filePath("long.mp4")), std::nullopt);
        movie.frames = 90;
        movie.sound = true;
        ASSERT_EQ(movie.write(s_dir->filePath("tone.mp4")), std::nullopt);
        // As another program writes them: pictures out of coding order (B-frames), an edit
        // list, the index at the end, and key frames far apart.
        ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=30", "-t", "20", "-c:v", "libx264", "-preset",
                          "fast", "-g", "250", "-bf", "3", "-threads", "2", "-pix_fmt", "yuv420p",
                          s_dir->filePath("other.mp4")}),
            0);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString path(const char* name) { return s_dir->filePath(QLatin1String(name)); }

    // Plays the tone movie through `fake` until the fake holds a tenth of a second of sound.
    static void playTone(VideoPlayer& player, FakeSpeakers& fake)
    {
        player.open(path("tone.mp4"));
        ASSERT_TRUE(waitUntil([&] { return player.isLoaded() && !player.picture().isNull(); }));
        player.play();
        ASSERT_TRUE(waitUntil([&] { return fake.writtenSeconds() >= 0.1; }));
    }
    static int shownNumber(const VideoPlayer& player)
    {
        return TestMovie::number(player.picture()).value_or(-1);
    }

    static inline QTemporaryDir* s_dir = nullptr;
};

TEST_F(VideoPlaying, PicturesByTimeAreExactWhereverTheReadingWasBefore)
{
    auto pictures = MoviePictures::open(path("long.mp4"));
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->facts().size, QSize(320, 240));
    EXPECT_NEAR(pictures->facts().duration, 400 / 30.0, 0.05);
    EXPECT_TRUE(pictures->facts().soundCodec.isEmpty());

    struct Case {
        double seconds;
        int number;
    };
    const Case cases[] = {
        {0, 0}, {-1, 0}, // before the start: the first picture
        {1.0 / 30 - 1e-4, 0}, // just before the next picture
        {1.0 / 30, 1}, // exactly on a picture's time
        {1.5, 45}, // read on
        {1.0, 30}, // back, within the same key frame's run
        {12.34, 370}, // far ahead: a seek
        {4.01, 120}, // far back
        {4.0 + 59.5 / 30, 179}, // the last picture before a key frame
        {6.0, 180}, // the key frame itself
        {1000, 399}, // past the end: the last picture
    };
    for (const Case& c : cases) {
        const auto frame = pictures->pictureAt(c.seconds);
        ASSERT_TRUE(frame) << c.seconds;
        EXPECT_EQ(TestMovie::number(frame->image), c.number) << c.seconds;
        EXPECT_NEAR(frame->time, c.number / 30.0, 1e-3) << c.seconds;
    }

    // The same picture is not made twice when the caller says it has it.
    bool same = true;
    EXPECT_TRUE(pictures->pictureAt(2.0, &same));
    EXPECT_FALSE(same) << "a new picture was reported as the last one";
    EXPECT_FALSE(pictures->pictureAt(2.0 + 0.5 / 30, &same));
    EXPECT_TRUE(same);
    pictures->setPictureSize(QSize(160, 120));
    const auto small = pictures->pictureAt(2.0 + 1.0 / 30, &same);
    ASSERT_TRUE(small);
    EXPECT_FALSE(same);
    EXPECT_EQ(small->image.size(), QSize(160, 120));
    EXPECT_EQ(TestMovie::number(small->image), 61);

    QString error;
    EXPECT_FALSE(MoviePictures::open(path("missing.mp4"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(VideoPlaying, PicturesByTimeMatchTheIndexedReaderOnAnotherProgramsMovie)
{
    auto pictures = MoviePictures::open(path("other.mp4"));
    auto reader = MovieReader::open(path("other.mp4"));
    ASSERT_TRUE(pictures && reader);
    for (const double t : {0.0, 13.77, 7.31, 8.34, 0.9, 19.99, 9.0, 5.0}) {
        const auto ours = pictures->pictureAt(t);
        const auto indexed = reader->frameAt(t);
        ASSERT_TRUE(ours && indexed) << t;
        EXPECT_NEAR(ours->time, indexed->time, 1e-6) << t;
        EXPECT_TRUE(ours->image == indexed->image) << t;
    }

    // The player shows the same pictures, whatever it showed before.
    FakeSpeakers fake;
    VideoPlayer player(nullptr, fake.outputs());
    player.open(path("other.mp4"));
    ASSERT_TRUE(waitUntil([&] { return player.isLoaded() && !player.picture().isNull(); }));
    for (const double t : {13.77, 7.31, 19.5, 0.2}) {
        player.seek(t);
        const auto indexed = reader->frameAt(t);
        ASSERT_TRUE(waitUntil([&] { return player.picture() == indexed->image; }))
            << t << " shows " << player.pictureTime();
    }
}

TEST_F(VideoPlaying, SoundIsDecodedInStepWithTheMovieAtAnyRateAndPlace)
{
    for (const auto& [rate, channels] : {std::pair {48000, 1}, std::pair {44100, 2}}) {
        SCOPED_TRACE(rate);
        auto sound = MovieSound::open(path("tone.mp4"), rate, channels);
        ASSERT_TRUE(sound);
        std::vector<float> all;
        auto first = sound->read();
        ASSERT_TRUE(first);
        EXPECT_NEAR(first->time, 0, 1e-3);
        all = first->samples;
        while (auto more = sound->read())
            all.insert(all.end(), more->samples.begin(), more->samples.end());
        EXPECT_NEAR(double(all.size()) / channels / rate, 3.0, 0.05);
        double energy = 0;
        for (size_t i = 0; i < all.size(); i += size_t(channels))
            energy += all[i] * all[i];
        // Mono spread over two channels keeps its power: each carries it 3 dB down.
        EXPECT_NEAR(std::sqrt(energy / double(all.size() / size_t(channels))),
            0.2 / std::sqrt(2) / std::sqrt(channels), 0.01);
        if (channels == 2) {
            EXPECT_FLOAT_EQ(all[rate * 2], all[rate * 2 + 1]);
        }
        EXPECT_LT(std::abs(toneOffset(all, rate, channels, 0.0)), 2e-4) << "the sound is late";

        // A seek starts exactly at the time sought, in phase with the tone there.
        for (const double at : {1.25, 0.5, 2.0}) {
            sound->seek(at);
            const auto stretch = sound->read();
            ASSERT_TRUE(stretch) << at;
            EXPECT_NEAR(stretch->time, at, 1.0 / rate) << at;
            EXPECT_LT(std::abs(toneOffset(stretch->samples, rate, channels, stretch->time)), 2e-4)
                << at;
        }
    }
    QString error;
    EXPECT_FALSE(MovieSound::open(path("long.mp4"), 48000, 1, &error));
    EXPECT_EQ(error, QStringLiteral("The movie has no sound."));
}

TEST_F(VideoPlaying, TheHeardSoundLeadsThePicturesThroughPauseSeekAndMute)
{
    FakeSpeakers fake;
    VideoPlayer player(nullptr, fake.outputs());
    playTone(player, fake);
    ASSERT_TRUE(player.isSoundLeading());
    EXPECT_EQ(fake.rate, 48000);
    EXPECT_EQ(fake.channels, 1);
    EXPECT_LT(std::abs(toneOffset(fake.written, 48000, 1, 0.0)), 2e-4);

    // The clock is what has been heard, not what the wall clock says.
    fake.heardMicroseconds = 1000000;
    ASSERT_TRUE(waitUntil([&] { return shownNumber(player) == 30; }));
    EXPECT_NEAR(player.currentTime(), 1.0, 1e-6);

    // Pausing holds the sound; playing on carries on with what waited, in step.
    player.pause();
    EXPECT_TRUE(fake.paused);
    EXPECT_NEAR(player.currentTime(), 1.0, 1e-6);
    player.play();
    EXPECT_FALSE(fake.paused);
    EXPECT_EQ(fake.starts, 1) << "resuming started the sound anew";
    fake.heardMicroseconds = 1200000;
    ASSERT_TRUE(waitUntil([&] { return shownNumber(player) == 36; }));

    // A seek drops the queued sound and starts again from the new place.
    player.seek(2.0);
    EXPECT_EQ(fake.starts, 2);
    ASSERT_TRUE(waitUntil([&] { return fake.writtenSeconds() >= 0.1; }));
    EXPECT_LT(std::abs(toneOffset(fake.written, 48000, 1, 2.0)), 2e-4);
    fake.heardMicroseconds = 100000;
    ASSERT_TRUE(waitUntil([&] { return shownNumber(player) == 63; }));
    EXPECT_NEAR(player.currentTime(), 2.1, 1e-6);

    // Scrubbing while paused leaves nothing to resume: the next play starts at the new place.
    player.pause();
    player.seek(0.5);
    EXPECT_FALSE(fake.playing);
    player.play();
    EXPECT_EQ(fake.starts, 3);
    ASSERT_TRUE(waitUntil([&] { return fake.writtenSeconds() >= 0.1; }));
    EXPECT_LT(std::abs(toneOffset(fake.written, 48000, 1, 0.5)), 2e-4);

    // Muted, the sound is not heard but still keeps the time.
    player.setMuted(true);
    EXPECT_EQ(fake.volume, 0);
    fake.heardMicroseconds = 300000;
    EXPECT_TRUE(waitUntil([&] { return std::abs(player.currentTime() - 0.8) < 1e-6; }));
    EXPECT_TRUE(player.isSoundLeading());
    player.setMuted(false);
    EXPECT_EQ(fake.volume, 1);

    // Once all the sound is heard, the wall clock takes the pictures to the end.
    fake.heardMicroseconds = 60000000; // as much as was written: all of it
    ASSERT_TRUE(waitUntil([&] { return player.rate() == 0; }));
    EXPECT_FALSE(player.isSoundLeading());
    EXPECT_NEAR(player.currentTime(), player.duration(), 1e-6);
    EXPECT_TRUE(waitUntil([&] { return shownNumber(player) == 89; }));
}

TEST_F(VideoPlaying, WithoutSoundToLeadTheWallClockPlays)
{
    enum class Trouble { noDevice, deviceFails, silentMovie };
    for (const Trouble trouble : {Trouble::noDevice, Trouble::deviceFails, Trouble::silentMovie}) {
        SCOPED_TRACE(int(trouble));
        FakeSpeakers fake;
        fake.noDevice = trouble == Trouble::noDevice;
        VideoPlayer player(nullptr, fake.outputs());
        player.open(path(trouble == Trouble::silentMovie ? "long.mp4" : "tone.mp4"));
        ASSERT_TRUE(waitUntil([&] { return player.isLoaded(); }));
        player.play();
        EXPECT_EQ(player.isSoundLeading(), trouble == Trouble::deviceFails);
        if (trouble == Trouble::deviceFails) {
            ASSERT_TRUE(waitUntil([&] { return fake.writtenSeconds() >= 0.3; }));
            fake.heardMicroseconds = 200000;
            ASSERT_NEAR(player.currentTime(), 0.2, 1e-6);
            fake.broken = true;
        }
        ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 0.5; })) << "the clock stopped";
        EXPECT_FALSE(player.isSoundLeading());
        EXPECT_EQ(player.rate(), 1);
        EXPECT_EQ(fake.starts, trouble == Trouble::deviceFails ? 1 : 0);
    }
}

} // namespace videoplayertest
