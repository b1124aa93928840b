#include "kit/GlassButton.h"
#include "kit/GlassPopover.h"
#include "kit/GlassPrompt.h"
#include "kit/GlassView.h"
#include "kit/HoverTips.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "platform/Compositor.h"
#include "platform/WindowPolicy.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QLabel>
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

namespace glasspanelsx11_detail {

// How much of `area` of the screen shows `colour`, within a small tolerance.
double shareOf(const QRect& area, const QColor& colour)
{
    const QImage shown = x11::screenArea(area);
    int matching = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor got = shown.pixelColor(x, y);
            if (std::abs(got.red() - colour.red()) + std::abs(got.green() - colour.green())
                    + std::abs(got.blue() - colour.blue())
                < 30)
                ++matching;
        }
    }
    return shown.isNull() ? 0 : double(matching) / (shown.width() * shown.height());
}

} // namespace glasspanelsx11_detail

// A glass panel's main button pressed with the mouse and given a new label in its click (the
// long page's "Start" becoming "Done", the tour's "Next" on each step) paints on the screen with
// its accent fill, and so does it after a second click.
TEST(GlassPanelsX11, AMainButtonRelabelledAfterItsClickStillShows)
{
    using glasspanelsx11_detail::shareOf;
    GlassPopover popover(Glass::radius, false);
    auto* column = new QVBoxLayout(popover.glass());
    column->setContentsMargins(20, 20, 20, 20);
    auto* words = new QLabel(QStringLiteral("Scroll the page, then press the main button."));
    column->addWidget(words);
    int clicks = 0;
    GlassButton* button = nullptr;
    button = new GlassButton(QStringLiteral("Start"), true, [&] {
        ++clicks;
        button->setLabel(clicks == 1 ? QStringLiteral("Done") : QStringLiteral("Finish Now"));
        // The text above grows as the step changes, moving the button down.
        words->setText(words->text() + QStringLiteral("\nStep ") + QString::number(clicks + 1));
    });
    column->addWidget(button);
    popover.present(QRect(300, 200, 360, 200));
    ASSERT_TRUE(waitUntil([&] { return popover.isVisible(); }));
    spinEventLoop(std::chrono::milliseconds(400));
    const QColor accent = OM::accent().resolve(button);
    const auto buttonOnScreen = [&] {
        const QRect frame(button->mapToGlobal(QPoint(0, 0)), button->size());
        return frame.adjusted(6, 6, -6, -6);
    };
    ASSERT_TRUE(waitUntil([&] { return shareOf(buttonOnScreen(), accent) > 0.6; }))
        << "the button shows before any click";

    for (int click = 1; click <= 2; ++click) {
        x11::click(buttonOnScreen().center());
        ASSERT_TRUE(waitUntil([&] { return clicks == click; })) << "click " << click;
        // Away from the button, which then shows its colour at rest.
        x11::pointerTo(QPoint(40, 40));
        double share = 0;
        EXPECT_TRUE(waitUntil([&] {
            share = shareOf(buttonOnScreen(), accent);
            return share > 0.6;
        })) << "after click "
            << click << " the button shows " << share * 100 << "% accent";
    }
    EXPECT_EQ(button->text(), "Finish Now");
    const QRect around = QRect(popover.mapToGlobal(QPoint(0, 0)), popover.size());
    x11::screenArea(around.adjusted(-20, -20, 20, 20))
        .save(outputDir("kit") + "/glass-button-relabelled-"
            + (Compositor::shared().isRunning() ? "composited" : "opaque") + ".png");
}
