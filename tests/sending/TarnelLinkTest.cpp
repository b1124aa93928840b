/*
 * Checks that a link in the sibling app's scheme is opened when the handler has the sibling's
 * desktop ID and refused when another program claims the scheme. Each case builds a temporary
 * desktop tree whose handler is a shell script, then runs the disabled test in a child process
 * that sees this tree. The child checks the answers of TarnelLink, the parent whether the script
 * received the link.
 */
#include "sending/TarnelLink.h"
#include "support/PlatformTestProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using ombrel::TarnelLink;

namespace {

const QString sentLink = QStringLiteral("ombrel-tarnel://receive?file=/run/x/a%20b.png");

// A desktop tree with one program registered for the sibling app's scheme, under `desktopID`;
// the program writes the link it was given next to itself.
void writeHandler(const QString& root, const QString& desktopID)
{
    const QString script = root + QStringLiteral("/handler.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The link is written under another name and then moved: once "received" exists it is
    // complete, so the waiting parent can't read half a link.
    file.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/received.tmp\"\n"
               "mv \"$(dirname \"$0\")/received.tmp\" \"$(dirname \"$0\")/received\"\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(root + QStringLiteral("/share/applications"));
    QFile entry(root + QStringLiteral("/share/applications/") + desktopID);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // %u hands the link over as one argument, the script's $1.
    entry.write("[Desktop Entry]\nType=Application\nName=Handler\nExec=" + script.toUtf8()
        + " %u\nMimeType=x-scheme-handler/ombrel-tarnel;\nNoDisplay=true\n");
    // Registered as the scheme's handler, as `xdg-mime default` does.
    QFile defaults(root + QStringLiteral("/share/applications/mimeapps.list"));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(
        "[Default Applications]\nx-scheme-handler/ombrel-tarnel=" + desktopID.toUtf8() + "\n");
}

int runChild(const QString& root, bool expectSibling)
{
    auto child
        = ombrel::test::startSelf(QStringLiteral("TarnelLinkChild.DISABLED_OpensOnlyTheSibling"),
            {{QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/share")},
                {QStringLiteral("OMBREL_EXPECT_SIBLING"),
                    expectSibling ? QStringLiteral("1") : QStringLiteral("0")}});
    // Zero means that the child's own expectations held, so the parent need only compare the exit
    // code.
    return ombrel::test::finish(*child);
}

} // namespace

// Runs in a child process whose desktop tree the parent made.
TEST(TarnelLinkChild, DISABLED_OpensOnlyTheSibling)
{
    const bool sibling = qEnvironmentVariable("OMBREL_EXPECT_SIBLING") == QLatin1String("1");
    EXPECT_EQ(TarnelLink::isInstalled(), sibling);
    EXPECT_EQ(TarnelLink::open(QUrl(sentLink)), sibling);
    // Refused in both cases: an installed sibling doesn't make other schemes acceptable.
    EXPECT_FALSE(TarnelLink::open(QUrl(QStringLiteral("https://example.com/"))));
}

TEST(TarnelLinkTest, TheLinkGoesToTheSiblingAppsHandlerAndNoOtherProgram)
{
    QTemporaryDir sibling(QDir::tempPath() + QStringLiteral("/ombrel-tarnel-XXXXXX"));
    writeHandler(sibling.path(), QStringLiteral("com.ombrel.tarnel.desktop"));
    EXPECT_EQ(runChild(sibling.path(), true), 0);
    // The handler runs on its own and may finish after the child has ended.
    ASSERT_TRUE(ombrel::test::waitUntil(
        [&] { return QFile::exists(sibling.filePath(QStringLiteral("received"))); }));
    QFile received(sibling.filePath(QStringLiteral("received")));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(received.readAll()), sentLink);

    // Another program that claims the scheme never sees a link naming a private file.
    QTemporaryDir claimed(QDir::tempPath() + QStringLiteral("/ombrel-tarnel-XXXXXX"));
    writeHandler(claimed.path(), QStringLiteral("notes.desktop"));
    EXPECT_EQ(runChild(claimed.path(), false), 0);
    // An absence can't be waited for, so a wrongly started handler gets this time to leave its
    // file.
    ombrel::test::spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_FALSE(QFile::exists(claimed.filePath(QStringLiteral("received"))));
}
