/*
 * Checks what can be read about a process from its number, using this process, a child and numbers
 * that name no process.
 */
#include "platform/ProcessInfo.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using ombrel::ProcessInfo;

TEST(ProcessInfo, NamesOneProcessByItsNumberAndStartTime)
{
    const qint64 own = QCoreApplication::applicationPid();
    const auto started = ProcessInfo::startTime(own);
    ASSERT_TRUE(started);
    EXPECT_GT(*started, 0);
    EXPECT_EQ(ProcessInfo::startTime(own), started);
    EXPECT_FALSE(ProcessInfo::command(own).isEmpty());
    EXPECT_TRUE(ProcessInfo::flatpakID(own).isEmpty());

    // A process started later has a later (or equal) start time; a gone one has none.
    QProcess child;
    // Five seconds outlasts the checks below; the child is killed afterwards, not waited out.
    child.start(QStringLiteral("sleep"), {QStringLiteral("5")});
    ASSERT_TRUE(child.waitForStarted());
    const auto childStarted = ProcessInfo::startTime(child.processId());
    ASSERT_TRUE(childStarted);
    EXPECT_GE(*childStarted, *started);
    EXPECT_EQ(ProcessInfo::command(child.processId()), QStringLiteral("sleep"));
    child.kill();
    child.waitForFinished();
    EXPECT_FALSE(ProcessInfo::startTime(child.processId()));

    // Zero, a negative number and one too large for 32 bits: each must give an empty result, not
    // be cut down to some other number.
    for (const qint64 none : {qint64(0), qint64(-4), qint64(1) << 40}) {
        EXPECT_FALSE(ProcessInfo::startTime(none));
        EXPECT_TRUE(ProcessInfo::desktopID(none).isEmpty());
    }
}
