// The settings window on a real X server: opened by its key from the program's menu, the capture
// shortcut changed there by mouse and keyboard takes hold at once, and every page paints every
// pixel it owns, light and dark.
#include "app/AppDelegate.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "kit/CaptureEffect.h"
#include "kit/OMSettingsWindow.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "sending/SendLog.h"
#include "settings/SettingsViews.h"
#include "settings/SettingsWindow.h"
#include "support/CaptureFakes.h"
#include "support/CaptureX11Pattern.h"
#include "support/DelegateFixture.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

QPoint centreOf(const QWidget* view)
{
    return view->mapToGlobal(view->rect().center());
}

bool key(const char* keys)
{
    const bool sent = test::xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
    test::spinEventLoop(100ms);
    return sent;
}

class SettingsX11 : public test::DelegateFixture {
protected:
    void SetUp() override
    {
        DelegateFixture::SetUp();
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        auto services = recorded.services();
        services.presentSettings = [] { SettingsWindow::present(); };
        start(services);
        ASSERT_TRUE(launch());
    }
    void TearDown() override
    {
        SettingsWindow::forgetForTesting();
        DelegateFixture::TearDown();
    }
};

} // namespace

TEST_F(SettingsX11, CtrlCommaOpensTheWindowAndANewCaptureShortcutTakesHoldAtOnce)
{
    ASSERT_EQ(CaptureHotKey::status(), CaptureHotKey::Status::registered);
    // The program's menu holds the keyboard while it is open; its key opens the settings.
    test::x11::click(centreOf(delegate->buttonPanel()->cameraButton()), 3);
    QMenu* menu = delegate->appMenu();
    ASSERT_TRUE(test::waitUntil([menu] { return menu->isVisible(); }));
    test::spinEventLoop(150ms);
    ASSERT_TRUE(key("ctrl+comma"));
    ASSERT_TRUE(test::waitUntil([] {
        return SettingsWindow::current() && SettingsWindow::current()->isVisible()
            && SettingsWindow::current()->isActiveWindow();
    }));
    SettingsWindow* window = SettingsWindow::current();

    // The Capture section, chosen with the mouse; then the shortcut's pop-up, by keyboard.
    test::x11::click(centreOf(window->sidebar()->row(SettingsSection::capture)));
    ASSERT_TRUE(
        test::waitUntil([window] { return window->section() == SettingsSection::capture; }));
    ASSERT_TRUE(test::waitUntil([window] {
        auto* pop = qobject_cast<QComboBox*>(window->control(QStringLiteral("captureShortcut")));
        return pop && pop->isVisible();
    }));
    test::spinEventLoop(300ms);
    auto* pop = qobject_cast<QComboBox*>(window->control(QStringLiteral("captureShortcut")));
    test::x11::click(centreOf(pop));
    ASSERT_TRUE(test::waitUntil([pop] { return pop->view() && pop->view()->isVisible(); }));
    test::spinEventLoop(150ms);
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(test::waitUntil(
        [] { return CaptureHotKey::currentName() == QLatin1String("Option-Shift-S"); }));
    EXPECT_EQ(Defaults::standard().string(QStringLiteral("captureShortcut")), "Option-Shift-S");
    EXPECT_EQ(CaptureHotKey::status(), CaptureHotKey::Status::registered);
    // The keys are written one way, as Linux writes them, in the settings and the camera's tip.
    EXPECT_EQ(pop->currentText(), "Alt+Shift+S");
    const QString tip = delegate->buttonPanel()->cameraButton()->toolTip();
    EXPECT_TRUE(tip.endsWith(QLatin1String(" Shortcut: Alt+Shift+S."))) << tip.toStdString();

    // The new keys capture, the old ones no longer do.
    ASSERT_TRUE(key("alt+shift+s"));
    ASSERT_TRUE(test::waitUntil([this] { return recorded.made.size() == 1; }));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(key("ctrl+shift+2"));
    test::spinEventLoop(400ms);
    EXPECT_EQ(recorded.made.size(), 1u);

    // Closing and reopening gives the same window, on the section last shown.
    window->close();
    ASSERT_TRUE(test::waitUntil([window] { return !window->isVisible(); }));
    SettingsWindow::present();
    EXPECT_EQ(SettingsWindow::current(), window);
    EXPECT_EQ(window->section(), SettingsSection::capture);
    EXPECT_TRUE(test::waitUntil([window] { return window->isVisible(); }));
}

// Every page as a person reaches it, by a click in the sidebar with the pages fading and the
// rows rising in, and with a week of sends for the Send page's chart: each paints every pixel
// it owns, where its layout puts it, light and dark.
TEST_F(SettingsX11, EveryPagePaintsEveryPixelLightAndDark)
{
    for (const char* name : {"Claude", "Slack", "Notes"}) {
        ChatSender::App app;
        app.name = QString::fromLatin1(name);
        SendLog::record(3, app);
    }
    Appearance::shared().overrideReduceMotion(false);
    SettingsWindow::present(SettingsSection::about);
    SettingsWindow* window = SettingsWindow::current();
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::waitUntil([window] { return window->isVisible(); }));
    test::spinEventLoop(500ms);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().overrideDark(dark);
        for (SettingsSection::Value value : SettingsSection::allCases) {
            const SettingsSection section(value);
            ASSERT_TRUE(test::waitUntil([&] {
                test::x11::click(centreOf(window->sidebar()->row(section)));
                return test::waitUntil([&] { return window->section() == section; }, 1s);
            })) << section.caseName().toStdString();
            EXPECT_EQ(test::x11::lookAt(window, "settings",
                          "settings-" + section.caseName() + (dark ? "-dark" : "-light"))
                          .toStdString(),
                "")
                << section.caseName().toStdString();
        }
        test::x11::click(centreOf(window->searchField()));
        ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("shortcut")}));
        ASSERT_TRUE(test::waitUntil([window] { return window->pageTitle() == "Results"; }));
        EXPECT_EQ(test::x11::lookAt(window, "settings",
                      QStringLiteral("settings-results") + (dark ? "-dark" : "-light"))
                      .toStdString(),
            "");
        window->searchField()->clear();
    }
    Appearance::shared().overrideDark(std::nullopt);
    Appearance::shared().overrideReduceMotion(std::nullopt);
}
