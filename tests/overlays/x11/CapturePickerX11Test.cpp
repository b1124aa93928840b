#include "app/AppDelegate.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "kit/CaptureEffect.h"
#include "kit/HoverTips.h"
#include "kit/OM.h"
#include "overlays/CapturePicker.h"
#include "overlays/PickerChoiceViews.h"
#include "platform/Defaults.h"
#include "platform/X11Desktop.h"
#include "support/CaptureX11Pattern.h"
#include "support/ChatPeer.h"
#include "support/DelegateFixture.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

namespace ombrel {
namespace {

using namespace std::chrono_literals;

void savePicker(QWidget* picker, const QString& name)
{
    test::x11::saveScreenOf(picker, QStringLiteral("overlays"), name, 500ms);
}

PickerRow* rowTitled(CapturePicker* picker, const QString& title)
{
    for (PickerChoiceView* view : picker->choiceViews())
        if (view->accessibleName().startsWith("Capture " + title))
            return qobject_cast<PickerRow*>(view);
    return nullptr;
}

class CapturePickerX11Test : public test::DelegateFixture {
protected:
    void SetUp() override
    {
        DelegateFixture::SetUp();
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        start();
    }
    void TearDown() override
    {
        DelegateFixture::TearDown();
        OM::apply(OM::Look::system);
    }

    // Rests the pointer on the camera button and waits for the picker with its thumbnails.
    CapturePicker* openPicker()
    {
        delegate->cameraHovered(true);
        if (!test::waitUntil([this] {
                return delegate->picker() && delegate->picker()->isVisible()
                    && delegate->picker()->windowHandle()->isExposed();
            }))
            return nullptr;
        return delegate->picker();
    }
};

TEST_F(CapturePickerX11Test, AWindowChosenInThePickerIsCaptured)
{
    // A small window of its own size, as a clock is: listed too, below the other.
    test::PatternWindow clock(QRect(200, 600, 164, 164), true, 4343);
    ASSERT_TRUE(test::waitUntil([&] { return clock.frame().width() == 164; }));
    const QRect patternFrame(700, 150, 420, 300);
    test::PatternWindow pattern(patternFrame, true);
    ASSERT_TRUE(test::waitUntil(
        [&] { return pattern.frame().width() == 420 && clock.frame().width() == 164; }));
    test::spinEventLoop(300ms);

    CapturePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    int listed = 0;
    for (PickerChoiceView* view : picker->choiceViews())
        if (view->accessibleName().startsWith("Capture Known pattern"))
            ++listed;
    EXPECT_EQ(listed, 2) << "the small window is not listed";
    PickerRow* row = rowTitled(picker, "Known pattern");
    ASSERT_NE(row, nullptr);
    // Its thumbnail is a real picture of the window: the pattern's colours.
    ASSERT_TRUE(test::waitUntil([&] { return !row->thumbnail().isNull(); }));
    const QImage thumb = row->thumbnail();
    EXPECT_LE(thumb.width(), 320);
    const QColor corner = thumb.pixelColor(2, 2);
    EXPECT_EQ(corner.rgb() & 0xffffff,
        test::PatternWindow::expectedAt(QPoint(2, 2) * 420 / thumb.width()).rgb() & 0xffffff);

    for (const bool dark : {false, true}) {
        OM::apply(dark ? OM::Look::dark : OM::Look::light);
        savePicker(picker, QStringLiteral("capture-picker-") + (dark ? "dark" : "light"));
    }
    QProcess compositor;
    compositor.start("picom", {"--backend", "xrender"});
    if (compositor.waitForStarted(3000)) {
        test::spinEventLoop(600ms);
        for (const bool dark : {false, true}) {
            OM::apply(dark ? OM::Look::dark : OM::Look::light);
            savePicker(picker,
                QStringLiteral("capture-picker-") + (dark ? "dark" : "light") + "-composited");
        }
        compositor.terminate();
        compositor.waitForFinished(3000);
        test::spinEventLoop(300ms);
    }
    OM::apply(OM::Look::system);

    // A person clicks the window's row.
    const QPoint at = row->mapToGlobal(row->rect().center());
    ASSERT_TRUE(test::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
    test::spinEventLoop(200ms);
    ASSERT_TRUE(test::xdotool({"click", "1"}));
    ASSERT_TRUE(test::waitUntil([&] { return recorded.made.size() == 1; }, 5s));
    EXPECT_FALSE(picker->isVisible());
    const QImage picture = recorded.made[0].image;
    ASSERT_FALSE(picture.isNull());
    // The middle of the picture is the window's pattern.
    int matches = 0;
    for (const QPoint p : {QPoint(100, 100), QPoint(210, 150), QPoint(300, 220)}) {
        const QPoint scaled(p.x() * picture.width() / 420, p.y() * picture.height() / 300);
        if ((picture.pixel(scaled) & 0xffffff)
            == (test::PatternWindow::expectedAt(p).rgb() & 0xffffff))
            ++matches;
    }
    EXPECT_EQ(matches, 3);
}

TEST_F(CapturePickerX11Test, EscapeClosesThePickerWhenThePointerIsInIt)
{
    CapturePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const QPoint at = picker->mapToGlobal(QPoint(picker->width() / 2, 20));
    ASSERT_TRUE(test::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
    ASSERT_TRUE(test::waitUntil([&] { return picker->isActiveWindow(); }, 3s));
    ASSERT_TRUE(test::xdotool({"key", "Escape"}));
    ASSERT_TRUE(test::waitUntil([&] { return !picker->isVisible(); }, 3s));
}

// A choice clicked while the camera's hover delay still runs: the picker closes under the
// pointer, and the X server's word that the pointer left it may never reach the program (a window
// gone from the screen gets no leave while a button is down). The picker stays closed once the
// delay runs out, instead of coming back over what was captured and taking the keyboard.
TEST_F(CapturePickerX11Test, AChoiceClosesThePickerForGoodWhileTheHoverDelayRuns)
{
    CapturePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const QPointF inside(picker->width() / 2.0, 20);
    QEnterEvent enter(inside, inside, picker->mapToGlobal(inside));
    QApplication::sendEvent(picker, &enter);
    delegate->cameraHovered(false);
    picker->orderOut();
    test::spinEventLoop(1000ms);
    EXPECT_FALSE(picker->isVisible()) << "the picker came back after its choice";
}

// What the chat's message box holds now.
QString messageText(test::ChatPeer& peer)
{
    peer.command(QStringLiteral("text"));
    const auto said = peer.next(QStringLiteral("text"));
    return said ? said->value(QStringLiteral("message")).toString() : QStringLiteral("<no answer>");
}

void press(quint32 keysym)
{
    X11Desktop::instance()->pressKey(keysym, {});
    test::spinEventLoop(150ms);
}

// A person types into a chat, rests the pointer on the camera button and presses a choice's
// letter: the picker takes it (the countdown starts) and the chat gets nothing; once the picker
// has closed, typing goes on in the chat. While the picker shows, the camera's tip stays away.
TEST_F(CapturePickerX11Test, ItsLettersReachThePickerAndNoOtherProgram)
{
    ASSERT_TRUE(launch());
    FloatingButton* camera = delegate->buttonPanel()->cameraButton();
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        recorded.made.clear();
        test::ChatPeer peer;
        ASSERT_TRUE(peer.start());
        X11Desktop::instance()->activate(peer.window);
        ASSERT_TRUE(peer.focus(QStringLiteral("message")));
        test::x11::click(peer.messageBox.center());
        press('a');
        ASSERT_TRUE(test::waitUntil([&] { return messageText(peer) == "a"; }, 5s))
            << "typing never reached the chat";

        test::x11::pointerTo(camera->mapToGlobal(camera->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] {
            CapturePicker* picker = delegate->picker();
            return picker && picker->isVisible() && picker->windowHandle()->isExposed()
                && picker->hasKeyboard();
        })) << "no picker holding the keyboard after a rest on the camera";
        CapturePicker* picker = delegate->picker();
        // Longer than a tip takes to come: none stands over the picker.
        test::spinEventLoop(1200ms);
        EXPECT_FALSE(HoverTips::panel()->isVisible() || QToolTip::isVisible())
            << "the camera's tip shows over the picker";
        savePicker(picker,
            QStringLiteral("capture-picker-over-a-chat") + (composited ? "-composited" : ""));

        // A letter no choice has does nothing; "t" starts the countdown.
        press('x');
        EXPECT_TRUE(picker->isVisible());
        press('t');
        EXPECT_TRUE(test::waitUntil([&] { return !picker->isVisible(); }, 3s));
        EXPECT_TRUE(test::waitUntil([&] { return recorded.made.size() == 1; }, 10s))
            << "the countdown never captured";
        test::x11::pointerTo(peer.messageBox.center());
        ASSERT_TRUE(settle());
        // The chat has the keyboard again, and never had the picker's letters.
        press('b');
        std::optional<QString> typed;
        EXPECT_TRUE(test::waitUntil(
            [&] { return (typed = messageText(peer)) == QStringLiteral("ab"); }, 10s))
            << "the chat's message box holds \"" << typed.value_or(QString()).toStdString() << "\"";
        // The capture's editor (a stand-in here) goes before the next round.
        if (delegate->editor() && delegate->editor()->onClose)
            delegate->editor()->onClose();
    }
}

} // namespace
} // namespace ombrel
