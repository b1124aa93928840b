#include "platform/Compositor.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace trayiconx11_detail {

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
    // The virtual display's panel (trayer) holds the tray.
    ASSERT_TRUE(test::waitUntil([&] { return (icon = program.trayIcon()).has_value(); }, 15s))
        << "no tray icon";
    const QRect before = icon->frame;

    // The capture key, until the picture covers the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(program.captureWithTheHotKey(30s))
        << "no picture over the screen after the capture key";
    test::spinEventLoop(1500ms);
    icon = program.trayIcon();
    ASSERT_TRUE(icon.has_value()) << "the tray icon is gone after the capture";
    EXPECT_EQ(icon->frame.size(), before.size());

    // Out of the editor; the icon's menu, then "Hide Floating Buttons".
    ASSERT_TRUE(program.closeTheEditorWithEscape()) << "the editor never closed";
    // Where the icon is now: the panel may have laid the tray out again meanwhile.
    icon = program.trayIcon();
    ASSERT_TRUE(icon.has_value()) << "the tray icon is gone after the editor";
    ASSERT_TRUE(program.windows().contains(QStringLiteral("Ombrel Capture")));
    test::x11::click(icon->frame.center());
    // The first time, on a busy machine, the menu takes a while to be made and shown. A click
    // that came while the capture's windows were still going away can be lost to them, as a
    // person's would: then the icon is clicked once more, as a person would.
    const auto menuShows = [&](std::chrono::milliseconds within) {
        return test::waitUntil(
            [&] { return !test::x11::menus(program.processId()).isEmpty(); }, within);
    };
    if (!menuShows(10s)) {
        icon = program.trayIcon();
        ASSERT_TRUE(icon.has_value()) << "the tray icon is gone";
        test::x11::click(icon->frame.center());
        ASSERT_TRUE(menuShows(20s)) << "no menu from the tray icon, clicked twice";
    }
    // The item is found by its words, once the menu has drawn them: on a busy machine the menu
    // is on the screen a while before its items are.
    std::optional<QPoint> hide;
    QString read;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            read.clear();
            for (const test::x11::SeenWindow& menu : test::x11::menus(program.processId())) {
                QString words;
                hide = test::x11::findWords(menu.frame, QStringLiteral("Hide Floating"), 1, &words);
                read += words;
                if (hide)
                    return true;
            }
            return false;
        },
        20s))
        << "no Hide Floating Buttons in the menu, which reads: " << read.toStdString();
    test::x11::click(*hide);
    ASSERT_TRUE(test::waitUntil([&] {
        return !program.windows().contains(QStringLiteral("Ombrel Capture"));
    })) << "the floating buttons still show";
    // The message names the way back.
    QString said;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Three times the size: toasts use small type.
            said = program.toastText(3);
            return said.contains(QLatin1String("tray"))
                && said.contains(QLatin1String("Show Floating Buttons"));
        },
        8s))
        << "the screen says: " << said.toStdString();
    test::x11::screenArea(screen)
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(test::outputDir(QStringLiteral("app")) + "/tray-icon-buttons-hidden-" + suffix()
            + ".png");
    EXPECT_TRUE(program.trayIcon().has_value()) << "the tray icon is gone at the end";
}
