/*
 * Checks the two-note chime as raw WAV bytes, and the capture effect through the traces it leaves:
 * the count of sound requests and the current flash window. Small readers decode header fields and
 * samples from the byte array. The effect tests touch process-wide state, such as the stored
 * preference and the reduce-motion override, so a fixture puts it back around each test. Sound is
 * measured as a difference in the request count, which needs no speaker.
 */
#include "kit/CaptureEffect.h"
#include "kit/Chime.h"
#include "platform/Appearance.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/Sound.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// WAV numbers are little-endian, so the bytes are converted explicitly and read the same on any
// host. The offset is not checked here: the caller must know that the array reaches far enough.
quint32 u32(const QByteArray& wav, int at)
{
    return qFromLittleEndian<quint32>(wav.constData() + at);
}

quint16 u16(const QByteArray& wav, int at)
{
    return qFromLittleEndian<quint16>(wav.constData() + at);
}

// The samples follow a 44-byte header and take two bytes each. The last of the chime's 9040
// samples, index 9039, is read at 44 + 18078 = 18122, the final two bytes of the 18124.
qint16 sample(const QByteArray& wav, int index)
{
    return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index);
}

// Counts the paint events sent to the widget it is installed on. It returns false for every event,
// so the widget still receives them and paints as usual.
class FlashPaints final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().remove(CaptureEffect::noShutterEffectKey); }
    // A flash may still be playing when a test ends, so it is closed here; otherwise the next test
    // could find it through CaptureEffect::flash().
    void TearDown() override
    {
        Defaults::standard().remove(CaptureEffect::noShutterEffectKey);
        Appearance::shared().overrideReduceMotion(std::nullopt);
        if (QWidget* flash = CaptureEffect::flash())
            flash->close();
    }
};

} // namespace

TEST(ChimeTone, IsACompleteWavOfTheExactLength)
{
    for (bool rising : {true, false}) {
        const QByteArray wav = Chime::tone(rising);
        // The sizes depend on each other: 9040 samples of 2 bytes give 18080 data bytes, the
        // 44-byte header makes that 18124, and the RIFF size field leaves out its own first 8
        // bytes, giving 18116.
        ASSERT_EQ(wav.size(), 18124);
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(u32(wav, 4), 18116u);
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1);
        EXPECT_EQ(u16(wav, 22), 1);
        EXPECT_EQ(u32(wav, 24), 44100u);
        // Bytes per second follow from the rate and the frame size: 44100 mono frames of 2 bytes
        // make 88200.
        EXPECT_EQ(u32(wav, 28), 88200u);
        EXPECT_EQ(u16(wav, 32), 2);
        EXPECT_EQ(u16(wav, 34), 16);
        EXPECT_EQ(wav.mid(36, 4), "data");
        EXPECT_EQ(u32(wav, 40), 18080u);
    }
}

TEST(ChimeTone, NotesStartSilentFadeOutAndPeakAtTheKnownLevel)
{
    // Lengths in samples at 44100 per second: a note lasts 90 ms and the gap about 25 ms. Two
    // notes and one gap, 2 * 3969 + 1102, fill the 9040 samples exactly, and the second note
    // starts at sample 5071.
    constexpr int note = 3969;
    constexpr int gap = 1102;
    for (bool rising : {true, false}) {
        const QByteArray wav = Chime::tone(rising);
        int peak = 0;
        for (int i = 0; i < 9040; ++i)
            peak = std::max(peak, std::abs(int(sample(wav, i))));
        EXPECT_EQ(peak, 11543) << "rising " << rising;
        for (int start : {0, note + gap}) {
            EXPECT_EQ(sample(wav, start), 0);
            EXPECT_LE(std::abs(sample(wav, start + note - 1)), 4);
        }
        for (int i = note; i < note + gap; ++i)
            ASSERT_EQ(sample(wav, i), 0) << "gap sample " << i;
    }
    // Falling is rising with the notes swapped.
    const QByteArray up = Chime::tone(true);
    const QByteArray down = Chime::tone(false);
    // The first note of the rising chime occupies bytes 44 to 7981, and the second note of the
    // falling one starts at 44 + 2 * 5071 = 10186 and runs to the end of the data.
    EXPECT_EQ(up.mid(44, 2 * note), down.mid(44 + 2 * (note + gap), 2 * note));
    EXPECT_NE(up, down);
}

TEST_F(EffectTest, NoShutterEffectSilencesSoundFlashAndChime)
{
    CaptureEffect::setOn(false);
    EXPECT_TRUE(Defaults::standard().boolValue(CaptureEffect::noShutterEffectKey));
    // The counter is shared by the whole process, so only its change from this point says anything
    // about this test.
    const int before = Sound::requestCount();
    CaptureEffect::play(QGuiApplication::primaryScreen());
    Chime::start();
    Chime::stop();
    EXPECT_EQ(Sound::requestCount(), before);
    EXPECT_EQ(CaptureEffect::flash(), nullptr);

    CaptureEffect::setOn(true);
    Chime::start();
    EXPECT_EQ(Sound::requestCount(), before + 1); // asked, though there may be no speaker
}

TEST_F(EffectTest, ReduceMotionKeepsTheSoundButShowsNoPanel)
{
    Appearance::shared().overrideReduceMotion(true);
    const int before = Sound::requestCount();
    CaptureEffect::play(QGuiApplication::primaryScreen());
    EXPECT_EQ(Sound::requestCount(), before + 1);
    EXPECT_EQ(CaptureEffect::flash(), nullptr);
}

TEST_F(EffectTest, ASecondCaptureReplacesTheFlashWhichClosesAfterItsOwnTime)
{
    Appearance::shared().overrideReduceMotion(false);
    QScreen* screen = QGuiApplication::primaryScreen();
    CaptureEffect::play(screen);
    QPointer<QWidget> first = CaptureEffect::flash();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), screen->geometry());
    EXPECT_TRUE(first->windowFlags() & Qt::WindowTransparentForInput);

    test::spinEventLoop(200ms);
    CaptureEffect::play(screen);
    QPointer<QWidget> second = CaptureEffect::flash();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    // The first panel may already be deleted, which clears the QPointer, or merely hidden; both
    // count as replaced.
    EXPECT_TRUE(!first || !first->isVisible());

    // Past the first panel's close time: the second one must still be up.
    test::spinEventLoop(400ms);
    EXPECT_EQ(CaptureEffect::flash(), second);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    // CaptureEffect::flash() reports a single window, so the top-level widgets are counted as well
    // to catch an older panel left on the screen.
    int visibleFlashes = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        visibleFlashes += w->objectName() == QLatin1String("CaptureFlash") && w->isVisible();
    EXPECT_EQ(visibleFlashes, 1);

    EXPECT_TRUE(test::waitUntil([] { return CaptureEffect::flash() == nullptr; }, 20s));
}

// Without a compositing manager the flash is the frame alone, in one colour: repainting its
// full-screen window every frame only takes the main thread from the editor coming up.
TEST_F(EffectTest, OnlyTheSeeThroughFlashRepaintsAsItPlays)
{
    Appearance::shared().overrideReduceMotion(false);
    struct Case {
        bool compositor;
        bool repaints;
    };
    for (const Case& c : {Case {false, false}, Case {true, true}}) {
        SCOPED_TRACE(c.compositor ? "with a compositor" : "without a compositor");
        // The override has to be in place before the flash is played, as each case is about a
        // flash started in that state.
        Compositor::shared().override(c.compositor);
        CaptureEffect::play(QGuiApplication::primaryScreen());
        QPointer<QWidget> flash = CaptureEffect::flash();
        ASSERT_TRUE(flash);
        // The filter is installed after play() has returned, so it sees only the paints from then
        // on. It lives for one pass of the loop, and Qt drops a destroyed filter object from the
        // widget by itself.
        FlashPaints painted;
        flash->installEventFilter(&painted);
        test::spinEventLoop(250ms);
        ASSERT_TRUE(flash);
        if (c.repaints)
            EXPECT_GE(painted.count, 5);
        else
            EXPECT_LE(painted.count, 1);
        flash->close();
        Compositor::shared().override(std::nullopt);
    }
}

TEST(ShutterSound, IsAPlayableWavBuiltIntoTheProgram)
{
    // This test runs without the fixture, so it clears the preference itself; a stored "no shutter
    // effect" would keep the sound from being requested.
    Defaults::standard().remove(CaptureEffect::noShutterEffectKey);
    Appearance::shared().overrideReduceMotion(true);
    CaptureEffect::play(nullptr); // sound only; the first sound registers the built-in ones
    Appearance::shared().overrideReduceMotion(std::nullopt);
    QFile file(QString::fromLatin1(CaptureEffect::shutterSound));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(u16(wav, 20), 1); // PCM
    EXPECT_EQ(u16(wav, 34), 16); // 16-bit, as the player takes it
}
