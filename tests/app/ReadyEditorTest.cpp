#include "app/AppDelegate.h"
#include "kit/CaptureEffect.h"
#include "platform/Defaults.h"
#include "sending/Permissions.h"
#include "support/CaptureFakes.h"
#include "support/DelegateFixture.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;

namespace {

// The delegate on recorded services whose ready editors are fakes, each kept in `ready` with
// the style it was made for.
class ReadyEditorTest : public test::DelegateFixture {
protected:
    void SetUp() override
    {
        DelegateFixture::SetUp();
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        Permissions::resetWorld();
        AppDelegate::Services services = recorded.services();
        services.makeReadyEditor = [this](CaptureStyle style) {
            auto editor = std::make_unique<test::FakeEditor>();
            ready.push_back({editor.get(), style});
            return editor;
        };
        start(services);
    }
    void TearDown() override
    {
        DelegateFixture::TearDown();
        Permissions::resetWorld();
    }

    // Start-up, then the idle moment after it.
    void launchAndIdle()
    {
        delegate->applicationDidFinishLaunching();
        recorded.runDelayed();
    }
    test::FakeEditor* lastReady() const { return ready.empty() ? nullptr : ready.back().editor; }

    struct Ready {
        test::FakeEditor* editor;
        CaptureStyle style;
    };
    test::FakeScreenSource source;
    std::vector<Ready> ready;
};

} // namespace

// Made at idle after start-up, never shown; the capture takes it, gives it the picture and its
// screen and shows it; no other is made while it is open, and one is made again at idle after
// it closed.
TEST_F(ReadyEditorTest, TheReadyEditorBecomesTheCapturesEditorAndIsMadeAgainAfterItCloses)
{
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(ready.empty()) << "made during start-up rather than after it";
    EXPECT_NE(std::find(recorded.log.begin(), recorded.log.end(),
                  QStringLiteral("after %1").arg(AppDelegate::readyEditorDelayMs)),
        recorded.log.end());
    recorded.runDelayed();
    ASSERT_EQ(ready.size(), 1u);
    test::FakeEditor* fake = lastReady();
    EXPECT_EQ(ready[0].style, CaptureStyle::onScreen);
    EXPECT_EQ(delegate->readyEditor(), fake);
    EXPECT_EQ(delegate->editor(), nullptr) << "a ready editor is not the open one";
    EXPECT_EQ(fake->presented, 0);
    EXPECT_FALSE(fake->begun);

    QScreen* screen = QGuiApplication::primaryScreen();
    delegate->capture(screen);
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->editor(), fake);
    EXPECT_EQ(delegate->readyEditor(), nullptr);
    EXPECT_TRUE(recorded.made.empty()) << "an editor was made although one was ready";
    ASSERT_TRUE(fake->begun);
    EXPECT_EQ(fake->begun->image.size(), QSize(1920, 1080));
    EXPECT_EQ(fake->begun->screen, screen);
    EXPECT_EQ(fake->begun->beside, delegate->buttonPanel()->frameGeometry());
    EXPECT_EQ(fake->presented, 1);

    // Another capture goes into it; none is made ready beside it.
    delegate->capture(screen);
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake->received.size(), 1u);
    recorded.runDelayed();
    EXPECT_EQ(ready.size(), 1u);
    EXPECT_EQ(delegate->readyEditor(), nullptr);

    fake->onClose();
    EXPECT_EQ(delegate->editor(), nullptr);
    EXPECT_EQ(delegate->readyEditor(), nullptr) << "made at once, not at idle";
    recorded.runDelayed();
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(delegate->readyEditor(), lastReady());
    EXPECT_EQ(lastReady()->presented, 0);
}

// The ready editor follows the capture style; a picture opening in the other style gets an
// editor of its own and leaves the ready one for the next capture. A changed look of the
// editor makes it again.
TEST_F(ReadyEditorTest, TheReadyEditorFollowsTheCaptureStyleAndTheEditorsLooks)
{
    launchAndIdle();
    ASSERT_EQ(ready.size(), 1u);
    test::FakeEditor* onScreen = lastReady();

    // A window capture opens a Mini Panel: not the ready editor's style.
    delegate->capture(ScreenSource::Window {42, QRect(100, 50, 640, 480), 4242,
        QStringLiteral("Chat"), QStringLiteral("Room"), true, 0});
    ASSERT_TRUE(settle());
    ASSERT_EQ(recorded.made.size(), 1u);
    EXPECT_EQ(recorded.made[0].style, CaptureStyle::miniPanel);
    EXPECT_EQ(delegate->readyEditor(), onScreen);
    EXPECT_FALSE(onScreen->begun);
    recorded.lastEditor->onClose();
    recorded.runDelayed();
    ASSERT_EQ(ready.size(), 2u) << "made again after the editor closed";

    CaptureStyle::setCurrent(CaptureStyle::miniPanel);
    delegate->applySetting(QStringLiteral("captureStyle"));
    EXPECT_EQ(delegate->readyEditor(), nullptr) << "kept in a style no capture asks for";
    recorded.runDelayed();
    ASSERT_EQ(ready.size(), 3u);
    EXPECT_EQ(ready.back().style, CaptureStyle::miniPanel);

    // A setting that is not the style leaves it; a look of the editor makes it again.
    delegate->applySetting(QStringLiteral("shutter"));
    recorded.runDelayed();
    EXPECT_EQ(ready.size(), 3u);
    delegate->applySetting(QStringLiteral("noteLook"));
    EXPECT_EQ(delegate->readyEditor(), nullptr);
    recorded.runDelayed();
    ASSERT_EQ(ready.size(), 4u);

    // A pasted picture opens in a Mini Panel: now the ready one.
    test::FakeEditor* docked = lastReady();
    QImage pasted(300, 200, QImage::Format_ARGB32_Premultiplied);
    pasted.fill(Qt::red);
    delegate->openEditor(pasted);
    EXPECT_EQ(delegate->editor(), docked);
    ASSERT_TRUE(docked->begun);
    EXPECT_EQ(docked->begun->image.size(), QSize(300, 200));
    EXPECT_EQ(recorded.made.size(), 1u);
}

// Without the program's own wiring (as in tests that don't ask for one) no editor is made ahead.
TEST_F(ReadyEditorTest, NoEditorIsMadeAheadUnlessTheProgramAsksForOne)
{
    start();
    launchAndIdle();
    delegate->capture(QGuiApplication::primaryScreen());
    ASSERT_TRUE(settle());
    recorded.lastEditor->onClose();
    recorded.runDelayed();
    EXPECT_EQ(delegate->readyEditor(), nullptr);
    EXPECT_TRUE(ready.empty());
}
