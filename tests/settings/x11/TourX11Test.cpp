#include "settings/Tour.h"

#include "editor/EditorWindowController.h"
#include "kit/GlassButton.h"
#include "kit/OM.h"

#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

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

// The editor's tour, clicked through with the mouse as a person does: its main button ("Next",
// then "Done" on the last step) shows on every step, where it is, and each click moves the
// tour on by one step.
TEST(TourX11, TheEditorsTourShowsItsNextButtonOnEveryStep)
{
    Defaults::standard().clear();
    QImage picture(900, 560, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    EditorWindowController editor(
        picture, QGuiApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(), std::nullopt);
    editor.present();
    QWidget* window = editor.window();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
    spinEventLoop(800ms);
    editor.showMeAround();
    ASSERT_NE(Tour::current(), nullptr);
    const int steps = Tour::current()->stepCount();
    GlassButton* next = nullptr;
    for (GlassButton* button : Tour::current()->findChildren<GlassButton*>()) {
        if (button->isMain())
            next = button;
    }
    ASSERT_NE(next, nullptr);
    const auto onScreen = [&] { return QRect(next->mapToGlobal(QPoint(0, 0)), next->size()); };
    const auto accentShare = [&] {
        const QColor accent = OM::accent().resolve(next);
        const QImage shown = x11::screenArea(onScreen().adjusted(6, 6, -6, -6));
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
    const QString look = Compositor::shared().isRunning() ? "composited" : "opaque";
    for (int step = 0; step < steps; ++step) {
        // The card has moved to its step and settled. Its move is an animation of its frame:
        // on a busy machine the frame can stay put for a while in the middle of it.
        const auto moving = [] {
            const auto moves = Tour::current()->findChildren<QPropertyAnimation*>();
            return std::any_of(moves.begin(), moves.end(), [](const QPropertyAnimation* move) {
                return move->state() == QAbstractAnimation::Running;
            });
        };
        QRect settled;
        ASSERT_TRUE(waitUntil([&] {
            const QRect now = onScreen();
            spinEventLoop(150ms);
            return !moving() && now == onScreen() && std::exchange(settled, now) == now;
        })) << "step "
            << step + 1;
        double share = 0;
        EXPECT_TRUE(waitUntil([&] {
            share = accentShare();
            return share > 0.5;
        })) << next->label().toStdString()
            << " on step " << step + 1 << " shows " << share * 100 << "% of its colour";
        if (step == 1 || step == steps - 1) {
            x11::screenArea(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()))
                .save(outputDir("settings") + "/editor-tour-step" + QString::number(step + 1) + "-"
                    + look + ".png");
        }
        x11::click(onScreen().center());
        x11::pointerTo(QPoint(5, 5));
        if (step < steps - 1) {
            ASSERT_TRUE(waitUntil(
                [&] { return Tour::current() && Tour::current()->index() == step + 1; }, 15s))
                << "a click on " << next->label().toStdString() << " on step " << step + 1;
        }
    }
    EXPECT_TRUE(waitUntil([] { return Tour::current() == nullptr; })) << "Done ends the tour";
    Defaults::standard().clear();
}
