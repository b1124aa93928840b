#include "platform/Autostart.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

using namespace ombrel;

TEST(OpenAtLogin, WritesAnAutostartEntryThatStartsThisProgram)
{
    ASSERT_TRUE(Autostart::disable());
    EXPECT_FALSE(Autostart::isEnabled());
    const QString program = QStringLiteral("/opt/My Apps/ombrel \"capture\"$1%");
    ASSERT_TRUE(Autostart::enable(program));
    EXPECT_TRUE(Autostart::isEnabled());
    EXPECT_TRUE(
        Autostart::entryPath().endsWith(QStringLiteral("/autostart/ombrel-capture.desktop")));

    QFile file(Autostart::entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // Quoted for the Exec key: the blank stays inside quotes, the specials are escaped twice.
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nExec=\"/opt/My Apps/ombrel \\\\\"capture\\\\\"\\\\$1%%\"\n")))
        << text.toStdString();
    EXPECT_TRUE(Autostart::disable());
    EXPECT_FALSE(Autostart::isEnabled());
}

// A package installed over a build (or a build run beside a package) finds the entry written by
// the other copy: the copy started last takes it over, and nothing is written when the user
// has no entry or it already starts this copy.
TEST(OpenAtLogin, TheEntryFollowsTheCopyStartedLast)
{
    ASSERT_TRUE(Autostart::disable());
    const QString build = QStringLiteral("/home/pat/src/ombrel/build/release/ombrel-capture");
    const QString installed = QStringLiteral("/usr/bin/ombrel-capture");
    EXPECT_TRUE(Autostart::follow(installed));
    EXPECT_FALSE(Autostart::isEnabled()) << "turned on by a start";

    ASSERT_TRUE(Autostart::enable(build));
    const auto text = [] {
        QFile file(Autostart::entryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(Autostart::follow(installed));
    EXPECT_EQ(text(), Autostart::entryText(installed));

    // Edits of the user's own stay while the entry starts this copy.
    QFile file(Autostart::entryPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("X-GNOME-Autostart-Delay=10\n");
    file.close();
    EXPECT_TRUE(Autostart::follow(installed));
    EXPECT_TRUE(text().endsWith(QStringLiteral("X-GNOME-Autostart-Delay=10\n")));
    EXPECT_TRUE(Autostart::disable());
}
