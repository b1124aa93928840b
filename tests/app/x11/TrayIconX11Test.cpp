#include "platform/Compositor.h"
#include "platform/TextRecognizer.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace trayiconx11_detail {

// The program's icon in the desktop's tray (the virtual display runs trayer): shown and of a
// usable size.
std::optional<test::x11::SeenWindow> shownTrayIcon(const test::x11::RunningProgram& program)
{
    for (const test::x11::SeenWindow& window : test::x11::embeddedWindows(program.processId())) {
        if (window.viewable && window.frame.width() > 8 && window.frame.height() > 8)
            return window;
    }
    return std::nullopt;
}

// What a person reads in `area` of the screen.
QString textOnScreen(const QRect& area)
{
    // Three times the size: toasts use small type.
    const QImage shown = test::x11::screenArea(area).scaled(
        area.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TextRecognizer::Request request;
    request.level = TextRecognizer::Level::accurate;
    QStringList lines;
    if (const auto found = TextRecognizer::perform(shown, request)) {
        for (const TextRecognizer::Observation& line : *found)
            lines << line.text;
    }
    return lines.join(QLatin1Char(' '));
}

QString suffix()
{
    return Compositor::shared().isRunning() ? QStringLiteral("composited")
                                            : QStringLiteral("opaque");
}

} // namespace trayiconx11_detail

using namespace trayiconx11_detail;

// The program's windows step out of the way for a capture and come back as they were: the tray
// icon stays in the tray, at its size, through a capture; then hiding the floating buttons from
// the tray icon's menu says how to get them back.
TEST(TrayIconX11, TheTrayIconStaysThroughACaptureAndHidingTheButtonsSaysTheWayBack)
{
    test::x11::RunningProgram program;
    ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";
    std::optional<test::x11::SeenWindow> icon;
    ASSERT_TRUE(test::waitUntil([&] { return (icon = shownTrayIcon(program)).has_value(); }, 15s))
        << "no tray icon";
    const QRect before = icon->frame;

    // The capture key, until the picture covers the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")});
            return test::waitUntil([&] { return program.windowFrames().contains(screen); }, 8s);
        },
        30s))
        << "no picture over the screen after the capture key";
    test::spinEventLoop(1500ms);
    icon = shownTrayIcon(program);
    ASSERT_TRUE(icon.has_value()) << "the tray icon is gone after the capture";
    EXPECT_EQ(icon->frame.size(), before.size());

    // Out of the editor; the icon's menu, then "Hide Floating Buttons".
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            return test::waitUntil(
                [&] { return !program.windowFrames().contains(screen); }, 1000ms);
        },
        15s))
        << "the editor never closed";
    ASSERT_TRUE(shownTrayIcon(program).has_value()) << "the tray icon is gone after the editor";
    ASSERT_TRUE(program.windows().contains(QStringLiteral("Ombrel Capture")));
    test::x11::click(icon->frame.center());
    ASSERT_TRUE(test::waitUntil([&] { return !test::x11::popUps(program.processId()).isEmpty(); }))
        << "no menu from the tray icon";
    const QRect menu = test::x11::popUps(program.processId()).first().frame;
    QPoint hide;
    {
        // The item is found by its words.
        const QImage shown = test::x11::screenArea(menu);
        TextRecognizer::Request request;
        request.level = TextRecognizer::Level::accurate;
        const auto lines = TextRecognizer::perform(shown, request);
        ASSERT_TRUE(lines.has_value());
        for (const TextRecognizer::Observation& line : *lines) {
            if (line.text.contains(QLatin1String("Hide Floating")) && !line.characterBoxes.empty())
                hide = menu.topLeft() + line.characterBoxes.front().center();
        }
    }
    ASSERT_FALSE(hide.isNull()) << "no Hide Floating Buttons in the menu";
    test::x11::click(hide);
    ASSERT_TRUE(test::waitUntil([&] {
        return !program.windows().contains(QStringLiteral("Ombrel Capture"));
    })) << "the floating buttons still show";
    // The message names the way back.
    QString said;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // The toast: a wide, low window of the program.
            QList<QRect> frames = program.windowFrames();
            for (const test::x11::SeenWindow& window : test::x11::popUps(program.processId()))
                frames << window.frame;
            said.clear();
            for (const QRect& frame : frames) {
                if (frame.height() < 120 && frame.width() > 300)
                    said += textOnScreen(frame);
            }
            return said.contains(QLatin1String("tray"))
                && said.contains(QLatin1String("Show Floating Buttons"));
        },
        8s))
        << "the screen says: " << said.toStdString();
    test::x11::screenArea(screen)
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(test::outputDir(QStringLiteral("app")) + "/tray-icon-buttons-hidden-" + suffix()
            + ".png");
    EXPECT_TRUE(shownTrayIcon(program).has_value()) << "the tray icon is gone at the end";
}
