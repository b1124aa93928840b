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
