#include "settings/Tour.h"

#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;
using namespace std::chrono_literals;

// What the screen shows of a white window under the tour, with and without a compositing
// manager: the shade halves it, the hole leaves it lit, and the end of the tour gives it back.
TEST(TourX11, TheShadeHalvesWhatTheScreenShowsOfTheWindow)
{
    Defaults::standard().clear();
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    host.setGeometry(200, 150, 800, 600);
    auto* target = new QWidget(&host);
    target->setGeometry(300, 100, 200, 40);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return host.isVisible(); }));
    const QRect frame(host.mapToGlobal(QPoint(0, 0)), host.size());
    const QPoint away(40, 560);
    const QPoint inHole(310, 110);
    const auto red = [&](QPoint at) { return x11::screenArea(frame).pixelColor(at).red(); };
    ASSERT_TRUE(waitUntil([&] { return red(away) == 255; }));

    std::vector<Tour::Step> steps {
        {"One", "Words", [target]() -> QWidget* { return target; }}, {"Two", "Words", {}}};
    Tour::start(&host, steps, {});
    // The fade takes a quarter second; a compositing manager draws it a little later.
    EXPECT_TRUE(waitUntil([&] { return red(away) == 127; })) << red(away);
    spinEventLoop(300ms);
    EXPECT_EQ(red(away), 127) << "255 under black at 128 of 255";
    EXPECT_EQ(red(inHole), 255);
    x11::screenArea(frame).save(outputDir("settings") + "/tour-"
        + (Compositor::shared().isRunning() ? "composited" : "opaque") + ".png");

    Tour::current()->finish();
    EXPECT_TRUE(waitUntil([&] { return red(away) == 255; })) << red(away);
    Defaults::standard().clear();
}
