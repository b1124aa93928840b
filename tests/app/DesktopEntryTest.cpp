#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;

// The desktop-entry script installs a build's entry and the logo it names into the user's
// hicolor icon theme, where desktops look up "Icon=ombrel-capture". The entry has a name apart
// from the package's and stays out of the menu: an installed package's entry, and its program,
// are never hidden by a build's. An entry of the package's name that the script wrote before
// goes; one of the user's own stays.
TEST(DesktopEntry, InstallsTheEntryAndItsLogo)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString script
        = test::fixturesDir() + QStringLiteral("/../../scripts/install-desktop-entry");
    const auto install = [&] {
        QProcess installing;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        installing.setProcessEnvironment(environment);
        installing.start(script, {test::binaryDir() + QStringLiteral("/ombrel-capture")});
        EXPECT_TRUE(installing.waitForFinished(20000));
        EXPECT_EQ(installing.exitCode(), 0) << installing.readAllStandardError().toStdString();
    };
    const QString packageName
        = data.filePath(QStringLiteral("applications/ombrel-capture.desktop"));
    const auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    ASSERT_TRUE(write(packageName,
        "[Desktop Entry]\nType=Application\nName=Ombrel Capture\n"
        "Exec=\"/home/pat/old build/ombrel-capture\" %u\n"));
    install();
    EXPECT_FALSE(QFile::exists(packageName)) << "an earlier build's entry hides the package's";

    QFile entry(data.filePath(QStringLiteral("applications/ombrel-capture-build.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nIcon=ombrel-capture\n"));
    EXPECT_TRUE(text.contains("\nName=Ombrel Capture (Build)\n"));
    EXPECT_TRUE(text.contains("\nNoDisplay=true\n"));
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/ombrel-capture;\n"));
    EXPECT_TRUE(text.contains(
        "\nExec=\"" + QFile::encodeName(test::binaryDir()) + "/ombrel-capture\" %u\n"))
        << text.toStdString();

    // A copy of the package's entry that the user keeps is theirs.
    const QByteArray own
        = "[Desktop Entry]\nType=Application\nName=Capture\nExec=ombrel-capture %u\n";
    ASSERT_TRUE(write(packageName, own));
    install();
    QFile kept(packageName);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), own);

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
