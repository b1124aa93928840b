/*
 * Runs a single test of this same program in a second process and collects its result. startSelf()
 * returns at once with the child starting, and finish() waits for it while this process goes on
 * handling events, so both sides can talk to each other meanwhile.
 */
#include "support/PlatformTestProcess.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

namespace ombrel::test {

std::unique_ptr<QProcess> startSelf(
    const QString& testName, const QMap<QString, QString>& environment)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A variable given here replaces an inherited one of the same name.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process->setProcessEnvironment(env);
    // Joins the child's error output to its standard output, so the one readAll() in finish()
    // prints both.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=") + testName,
            QStringLiteral("--gtest_also_run_disabled_tests")});
    return process;
}

int finish(QProcess& process, int timeoutMs)
{
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; },
        std::chrono::milliseconds(timeoutMs));
    const bool ok
        = ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "child output:\n%s\n", process.readAll().constData());
    if (!ended) {
        // A child that is still running is killed and reaped here, so it does not outlive the
        // wait.
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace ombrel::test
