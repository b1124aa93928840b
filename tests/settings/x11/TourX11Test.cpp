#include "settings/Tour.h"

#include "kit/GlassButton.h"
#include "kit/OM.h"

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

// The tour's "Next" shows on every step after a click on it, and "Done" on the last one: the
// button is relabelled and moved with the card after each click.
TEST(TourX11, NextShowsOnEveryStepAfterItsClick)
{
    Defaults::standard().clear();
    QWidget host;
    host.setGeometry(200, 150, 900, 640);
    auto* first = new QWidget(&host);
    first->setGeometry(100, 80, 200, 40);
    auto* second = new QWidget(&host);
    second->setGeometry(500, 400, 240, 60);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return host.isVisible(); }));
    spinEventLoop(200ms);

    std::vector<Tour::Step> steps {
        {"One", "The first words.", [first]() -> QWidget* { return first; }},
        {"Two", "Other words, a little longer than the first ones were.",
            [second]() -> QWidget* { return second; }},
        {"Three", "The end.", {}}};
    Tour::start(&host, steps, {});
    ASSERT_NE(Tour::current(), nullptr);
    GlassButton* next = nullptr;
    for (GlassButton* button : Tour::current()->findChildren<GlassButton*>()) {
        if (button->isMain())
            next = button;
    }
    ASSERT_NE(next, nullptr);
    const auto accentShare = [&] {
        const QColor accent = OM::accent().resolve(next);
        const QRect frame(next->mapToGlobal(QPoint(0, 0)), next->size());
        const QImage shown = x11::screenArea(frame.adjusted(6, 6, -6, -6));
        int matching = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor got = shown.pixelColor(x, y);
                matching += std::abs(got.red() - accent.red())
                        + std::abs(got.green() - accent.green())
                        + std::abs(got.blue() - accent.blue())
                    < 30;
            }
        }
        return shown.isNull() ? 0.0 : double(matching) / (shown.width() * shown.height());
    };
    ASSERT_TRUE(waitUntil([&] { return accentShare() > 0.5; })) << "Next shows on step 1";
    for (int step = 2; step <= 3; ++step) {
        x11::click(QRect(next->mapToGlobal(QPoint(0, 0)), next->size()).center());
        x11::pointerTo(QPoint(20, 20));
        ASSERT_TRUE(waitUntil([&] {
            return Tour::current() && Tour::current()->index() == step - 1;
        })) << "step "
            << step;
        double share = 0;
        EXPECT_TRUE(waitUntil([&] {
            share = accentShare();
            return share > 0.5;
        })) << next->label().toStdString()
            << " on step " << step << " shows " << share * 100 << "% of its colour";
    }
    EXPECT_EQ(next->label(), "Done");
    x11::screenArea(QRect(host.mapToGlobal(QPoint(0, 0)), host.size()))
        .save(outputDir("settings") + "/tour-done-"
            + (Compositor::shared().isRunning() ? "composited" : "opaque") + ".png");
    Tour::current()->finish();
    Defaults::standard().clear();
}
