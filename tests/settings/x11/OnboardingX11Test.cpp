#include "platform/Appearance.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "settings/HelpWindow.h"
#include "settings/WelcomeWindow.h"
#include "settings/WhatsNew.h"
#include "support/CaptureX11Pattern.h"
#include "support/DesktopAccessibility.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QScreen>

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

QString settingsFile(const test::x11::RunningProgram& program)
{
    return program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.capture.json");
}

// What the program's settings file holds now; empty while it cannot be read.
QJsonObject settingsOf(const test::x11::RunningProgram& program)
{
    QFile file(settingsFile(program));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Clicks the first line in `area` that holds `words`, read at twice the size.
bool clickWords(const QRect& area, const QString& words)
{
    const std::optional<QPoint> at = test::x11::findWords(area, words, 2);
    if (at)
        test::x11::click(*at);
    return at.has_value();
}

// The docked editor: the program's one window wide enough to be it.
std::optional<QRect> dockedEditor(const test::x11::RunningProgram& program)
{
    for (const QRect& frame : program.windowFrames()) {
        if (frame.width() >= 600 && frame.height() >= 300)
            return frame;
    }
    return std::nullopt;
}

// The tour's first step shows: its title, or its small "STEP 1 OF" line, reads on the screen
// (either may come out misread where the step's glass stands over a busy picture).
bool tourShows(const QRect& editor, QString* read = nullptr)
{
    return test::x11::findWords(editor, QStringLiteral("Welcome to your picture"), 2, read)
               .has_value()
        || test::x11::findWords(editor, QStringLiteral("STEP 1 OF"), 2).has_value();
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

// A new user who keeps captures in the Mini Panel: after the welcome, the first editor starts
// the guided tour by itself and remembers it; the next editor opens without it.
TEST(OnboardingX11, TheFirstDockedEditorAfterTheWelcomeShowsTheTourOnce)
{
    test::x11::RunningProgram program;
    program.startsAsNewUser();
    QDir().mkpath(QFileInfo(settingsFile(program)).path());
    {
        QFile file(settingsFile(program));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject {{QStringLiteral("captureStyle"), "miniPanel"},
                                     {QStringLiteral("hasSeenHelp"), true}})
                       .toJson());
    }
    ASSERT_TRUE(program.start());
    std::optional<QRect> welcome;
    ASSERT_TRUE(
        test::waitUntil([&] { return (welcome = program.windowFrame(welcomeTitle)).has_value(); }));
    test::spinEventLoop(600ms); // the pop-in
    welcome = program.windowFrame(welcomeTitle);
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(test::waitUntil([&] { return clickWords(*welcome, "Start Using It"); }, 10s))
        << "no Start Using It in the welcome";
    ASSERT_TRUE(test::waitUntil([&] { return !shows(program, welcomeTitle); }));
    ASSERT_TRUE(
        test::waitUntil([&] { return settingsOf(program).value("welcomeShown").toBool(); }));
    EXPECT_FALSE(settingsOf(program).value("tourSeen").toBool());

    // The first capture opens the docked editor, and the tour comes up over it.
    std::optional<QRect> editor;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")});
            return test::waitUntil(
                [&] { return (editor = dockedEditor(program)).has_value(); }, 8s);
        },
        40s))
        << "no editor after the capture key: " << program.windows().join(", ").toStdString();
    QString read;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            read.clear();
            editor = dockedEditor(program);
            return editor && tourShows(*editor, &read);
        },
        15s))
        << "no tour over the first editor; the screen says: " << read.toStdString();
    EXPECT_TRUE(settingsOf(program).value("tourSeen").toBool());
    test::x11::screenArea(editor.value_or(QRect()))
        .save(test::outputDir("settings") + "/first-editor-tour.png");

    // Escape ends the tour, the next one closes the editor.
    test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([&] { return !tourShows(*editor); }, 10s));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            return test::waitUntil([&] { return !dockedEditor(program).has_value(); }, 2s);
        },
        15s))
        << "the editor did not close";

    // The next editor opens without the tour.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")});
            return test::waitUntil(
                [&] { return (editor = dockedEditor(program)).has_value(); }, 8s);
        },
        40s));
    test::spinEventLoop(2500ms); // well past the moment the tour would come
    editor = dockedEditor(program);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(tourShows(*editor, &read)) << "the tour came again: " << read.toStdString();
}

// A new user allows what the welcome asks for, as a person does: "Allow" for pressing keys,
// "Turn On" in the question that follows, then "Allow" for a microphone this machine does not
// have. Every row stays where it was, whole, and the microphone row says what it found.
TEST(OnboardingX11, TheWelcomeRowsKeepTheirPlacesAndSayWhatAllowFound)
{
    // A new user's desktop has its accessibility off, whatever an earlier round of tests on this
    // session's bus answered; and the question answered here leaves it off for later tests.
    test::switchDesktopAccessibilityOff();
    const auto offAgain = qScopeGuard([] { test::switchDesktopAccessibilityOff(); });
    test::x11::RunningProgram program;
    program.startsAsNewUser();
    ASSERT_TRUE(program.start());
    std::optional<QRect> welcome;
    ASSERT_TRUE(
        test::waitUntil([&] { return (welcome = program.windowFrame(welcomeTitle)).has_value(); }));
    test::spinEventLoop(1500ms); // the pop-in and the rows rising in
    welcome = program.windowFrame(welcomeTitle);
    ASSERT_TRUE(welcome);
    const QStringList titles = {QStringLiteral("See your screen"),
        QStringLiteral("Press keys for you"), QStringLiteral("Hear your voice")};
    // Where each row's title reads whole on the screen; none where it does not.
    const auto places = [&] {
        QList<std::optional<QPoint>> found;
        for (const QString& title : titles)
            found << test::x11::findWords(*welcome, title, 2);
        return found;
    };
    const QList<std::optional<QPoint>> before = places();
    for (int i = 0; i < titles.size(); ++i)
        ASSERT_TRUE(before[i]) << titles[i].toStdString() << " does not read whole";
    // Each row's symbol and title, as the screen shows them now.
    QList<QRect> strips;
    QList<QImage> shownBefore;
    for (int i = 0; i < titles.size(); ++i) {
        strips << QRect(before[i]->x() - 50, before[i]->y() - 9, 200, 18);
        shownBefore << test::x11::screenArea(strips.last());
    }
    // The row's Allow button sits at its right end, on the title's line.
    const auto allowOf
        = [&](int row) { return QPoint(welcome->right() - 26 - 10 - 42, before[row]->y() + 8); };

    test::x11::click(allowOf(1));
    const QRect around = welcome->adjusted(-200, -200, 200, 200);
    // The question comes up with "Turn On" as its default button: Return answers it.
    const QString question = QStringLiteral("Let Ombrel Capture paste into your chat");
    ASSERT_TRUE(
        test::waitUntil([&] { return test::x11::findWords(around, question, 2).has_value(); }, 10s))
        << "no question before switching accessibility on";
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            return test::waitUntil([&] { return !test::x11::findWords(around, question, 2); }, 2s);
        },
        10s))
        << "the question stayed";
    test::spinEventLoop(2500ms); // the next checks of the rows
    test::x11::click(allowOf(2));
    QString read;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            read = test::x11::textOnScreen(*welcome, 2);
            return read.contains(QLatin1String("No microphone found"));
        },
        8s))
        << "the microphone row does not say what it found: " << read.toStdString();
    test::spinEventLoop(1500ms);

    const QList<std::optional<QPoint>> after = places();
    for (int i = 0; i < titles.size(); ++i) {
        ASSERT_TRUE(after[i]) << titles[i].toStdString()
                              << " no longer reads whole: " << read.toStdString();
        // Its symbol and title show exactly where they showed before.
        const QImage now = test::x11::screenArea(strips[i]);
        int differing = 0;
        for (int y = 0; y < now.height(); ++y) {
            for (int x = 0; x < now.width(); ++x) {
                const QRgb a = now.pixel(x, y), b = shownBefore[i].pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                        + std::abs(qBlue(a) - qBlue(b))
                    > 24;
            }
        }
        EXPECT_LT(differing, now.width() * now.height() / 100)
            << titles[i].toStdString() << " moved: " << differing << " pixels changed";
    }
    test::x11::screenArea(*welcome).save(test::outputDir("settings") + "/welcome-after-allow-"
        + (Compositor::shared().isRunning() ? "composited" : "opaque") + ".png");
}
