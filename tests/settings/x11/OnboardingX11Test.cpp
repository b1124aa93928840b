#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "settings/HelpWindow.h"
#include "settings/WelcomeWindow.h"
#include "settings/WhatsNew.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QFile>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace onboardingx11_detail {

const QString welcomeTitle = QStringLiteral("Welcome to Ombrel Capture");
const QString helpTitle = QStringLiteral("Ombrel Capture Help");

bool shows(const test::x11::RunningProgram& program, const QString& title)
{
    return program.windowFrame(title).has_value();
}

} // namespace onboardingx11_detail

using namespace onboardingx11_detail;

// A new install shows the welcome; "Later" closes it and the help page follows once. The next
// start shows neither.
TEST(OnboardingX11, TheWelcomeShowsOnTheFirstStartOnly)
{
    test::x11::RunningProgram program;
    program.startsAsNewUser();
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(test::waitUntil([&] { return shows(program, welcomeTitle); }))
        << program.windows().join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(shows(program, helpTitle));

    // "Later" is the left one of the two buttons along the bottom.
    ASSERT_TRUE(program.windowFrame(welcomeTitle));
    test::spinEventLoop(600ms); // the pop-in
    const QRect settled = program.windowFrame(welcomeTitle).value_or(QRect());
    test::x11::click(
        QPoint(settled.left() + 26 + (settled.width() - 62) / 4, settled.bottom() - 40));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(program, welcomeTitle); }))
        << "Later did not close the welcome";
    EXPECT_TRUE(test::waitUntil([&] { return shows(program, helpTitle); }))
        << "no help page after the welcome: "
        << program.windows().join(QLatin1String(", ")).toStdString();
    const QString settings
        = program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.capture.json");
    ASSERT_TRUE(test::waitUntil([&] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"welcomeShown\": true");
    })) << "welcomeShown was not written";

    program.stop();
    ASSERT_TRUE(program.start());
    test::spinEventLoop(2500ms); // launching ends, then the welcome would open
    EXPECT_FALSE(shows(program, welcomeTitle));
    EXPECT_FALSE(shows(program, helpTitle));
}

// The three windows paint every pixel they own, light and dark.
TEST(OnboardingX11, TheWindowsPaintEveryPixelLightAndDark)
{
    Defaults::standard().clear();
    Appearance::shared().overrideReduceMotion(true);
    WelcomeWindow::World& world = WelcomeWindow::world();
    world.screenAllowed = [] { return true; };
    world.keysAllowed = [] { return false; };
    world.microphonePresent = [] { return true; };
    WhatsNew::version = [] { return QStringLiteral("1.2"); };
    WhatsNew::source = [] {
        return QList<ReleaseNotes> {
            {QStringLiteral("1.2"), QStringLiteral("Pictures go to your chat in one click."),
                {QStringLiteral("Send to Chat pastes and sends for you."),
                    QStringLiteral("The Recent panel shows recordings too.")}},
            {QStringLiteral("1.1"), QStringLiteral("Marks you can move."),
                {QStringLiteral("Arrows bend when you drag their middle.")}}};
    };
    Defaults::standard().set(WhatsNew::seenVersionKey, QStringLiteral("1.0"));

    WelcomeWindow::present();
    WhatsNew::showIfUpdated(false);
    HelpWindow::present();
    QWidget* windows[]
        = {WelcomeWindow::current(), WhatsNewWindow::current(), &HelpWindow::shared()};
    const char* names[] = {"welcome", "whats-new", "help"};
    for (QWidget* window : windows) {
        if (window)
            window->hide(); // one at a time: the floating panels would cover the others
    }
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().overrideDark(dark);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(windows[i], nullptr) << names[i];
            windows[i]->show();
            windows[i]->raise();
            ASSERT_TRUE(test::waitUntil([&] { return windows[i]->isVisible(); }));
            test::spinEventLoop(150ms);
            EXPECT_EQ(test::x11::lookAt(windows[i], "settings",
                          QString::fromLatin1(names[i]) + (dark ? "-dark" : "-light"))
                          .toStdString(),
                "")
                << names[i];
            windows[i]->hide();
        }
    }
    HelpWindow::shared().close();
    if (WelcomeWindow* open = WelcomeWindow::current())
        open->finish();
    if (WhatsNewWindow* open = WhatsNewWindow::current())
        open->finish();
    WelcomeWindow::resetWorld();
    WhatsNew::version = nullptr;
    WhatsNew::source = nullptr;
    Appearance::shared().overrideDark(std::nullopt);
    Appearance::shared().overrideReduceMotion(std::nullopt);
    Defaults::standard().clear();
}
