#include "app/UrlCommands.h"
#include "platform/SingleInstance.h"

#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

// A second start of the real program with a link hands it to the copy that runs (here, this
// test process) and exits; the running copy acts on it as a command.
TEST(UrlCommandsX11, LinkGivenToASecondStartReachesTheRunningCopy)
{
    const QString program = QCoreApplication::applicationDirPath() + "/ombrel-capture";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    SingleInstance running;
    ASSERT_EQ(running.start({}), SingleInstance::Role::primary);
    int recent = 0;
    int captures = 0;
    std::vector<UrlCommands::Host> order;
    UrlCommands::Handlers handlers;
    handlers.recent = [&] {
        ++recent;
        order.push_back(UrlCommands::Host::recent);
    };
    handlers.capture = [&](bool) {
        ++captures;
        order.push_back(UrlCommands::Host::capture);
    };
    QObject::connect(&running, &SingleInstance::linksReceived,
        [&](const QStringList& links) { UrlCommands::handle(links, handlers); });

    QProcess second;
    second.start(program, {"ombrel-capture://recent"});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(
        test::waitUntil([&] { return recent == 1 && second.state() == QProcess::NotRunning; },
            std::chrono::seconds(20)));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // Several links at once run host by host; a link of another scheme is not passed on.
    QProcess third;
    third.start(program,
        {"ombrel-capture://capture", "https://example.com", "OMBREL-CAPTURE://capture",
            "ombrel-capture://recent"});
    ASSERT_TRUE(third.waitForStarted(10000));
    ASSERT_TRUE(
        test::waitUntil([&] { return recent == 2 && third.state() == QProcess::NotRunning; },
            std::chrono::seconds(20)));
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(order,
        (std::vector<UrlCommands::Host> {
            UrlCommands::Host::recent, UrlCommands::Host::recent, UrlCommands::Host::capture}));
}

// The link rules compare scheme and host letter by letter, so a link must reach them as it was
// given: through the command line of a second start of the real program and its hand-off to the
// running one. A link in other letters changes nothing; the same link as named toggles the
// Recent panel.
TEST(UrlCommandsX11, ASecondStartHandsOverTheLinkAsGiven)
{
    test::x11::RunningProgram program;
    ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";
    const auto recentShows = [&] {
        const QStringList titles = program.windows();
        return std::any_of(titles.begin(), titles.end(),
            [](const QString& title) { return title.startsWith(QLatin1String("Recent")); });
    };
    for (const char* link :
        {"OMBREL-CAPTURE://recent", "ombrel-capture://RECENT", "Ombrel-Capture://Recent"}) {
        ASSERT_EQ(program.startAgain({QString::fromLatin1(link)}), 0) << link;
        test::spinEventLoop(800ms);
        EXPECT_FALSE(recentShows()) << link << ": " << program.windows().join(", ").toStdString();
    }
    ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://recent")}), 0);
    EXPECT_TRUE(test::waitUntil(recentShows, 10s)) << program.windows().join(", ").toStdString();
}
