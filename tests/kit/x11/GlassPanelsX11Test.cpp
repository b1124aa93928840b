#include "kit/GlassButton.h"
#include "kit/GlassPopover.h"
#include "kit/GlassPrompt.h"
#include "kit/GlassView.h"
#include "kit/HoverTips.h"
#include "kit/KitSurface.h"
#include "platform/Compositor.h"
#include "platform/WindowPolicy.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// An ordinary window of the application with a text field that has the
// keyboard.
class ActiveWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        layout->addWidget(field);
        window.setGeometry(200, 200, 400, 200);
        window.show();
        window.activateWindow();
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow() && field->hasFocus(); }));
    }

    QWidget window;
    QLineEdit* field = nullptr;
};

} // namespace

TEST_F(ActiveWindow, GlassPanelsShowWithoutTakingTheKeyboard)
{
    GlassPopover popover;
    popover.present(QRect(700, 300, 320, 200));
    GlassPrompt prompt("Cancel");
    prompt.say("Install the update?", "It takes a minute.", "Install");
    prompt.open();
    HoverTips::panel()->say("A tip", field);
    ASSERT_TRUE(waitUntil([&] {
        return popover.isVisible() && prompt.isVisible() && HoverTips::panel()->isVisible();
    }));
    spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_TRUE(window.isActiveWindow());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), &window);
    // A click on a prompt button still acts at once.
    bool pressed = false;
    prompt.onPrimary = [&pressed] { pressed = true; };
    prompt.primary()->click();
    EXPECT_TRUE(pressed);
    HoverTips::hide();
}

// The virtual display runs with or without a compositing manager; a glass window is see-through
// only with one.
TEST(GlassPanelsX11, GlassWindowIsOpaqueExactlyWithoutACompositor)
{
    const bool composited = Compositor::shared().isRunning();
    GlassPopover popover;
    EXPECT_EQ(popover.testAttribute(Qt::WA_TranslucentBackground), composited);
    popover.present(QRect(100, 100, 200, 120));
    ASSERT_TRUE(waitUntil([&] { return popover.isVisible(); }));
    const QImage shot = popover.grab().toImage();
    const QColor corner = shot.pixelColor(0, 0);
    if (composited)
        EXPECT_EQ(corner.alpha(), 0);
    else
        EXPECT_GT(corner.lightness(), 200) << corner.name().toStdString(); // glass, not black
}
