#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;

// The desktop-entry script installs the entry and the logo it names into the user's hicolor
// icon theme, where desktops look up "Icon=ombrel-capture".
TEST(DesktopEntry, InstallsTheEntryAndItsLogo)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString script
        = test::fixturesDir() + QStringLiteral("/../../scripts/install-desktop-entry");
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    install.setProcessEnvironment(environment);
    install.start(script, {test::binaryDir() + QStringLiteral("/ombrel-capture")});
    ASSERT_TRUE(install.waitForFinished(20000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    QFile entry(data.filePath(QStringLiteral("applications/ombrel-capture.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nIcon=ombrel-capture\n"));

    const QDir icons(data.filePath(QStringLiteral("icons/hicolor")));
    const struct {
        const char* file;
        QSize size;
    } installed[] = {{"scalable/apps/ombrel-capture.svg", QSize(1024, 1024)},
        {"128x128/apps/ombrel-capture.png", QSize(128, 128)},
        {"512x512@2/apps/ombrel-capture.png", QSize(1024, 1024)}};
    for (const auto& icon : installed) {
        QImageReader reader(icons.filePath(QString::fromLatin1(icon.file)));
        EXPECT_EQ(reader.size(), icon.size) << icon.file;
    }
}
