#pragma once

#include <QMap>
#include <QProcess>
#include <QString>

#include <memory>

namespace ombrel::test {

// Starts this test program again, running only `testName` (a DISABLED_ test is run too), with
// `environment` added to the current environment. Two-process tests use it for their second
// process; the child test reads what it needs from the environment. The caller waits.
std::unique_ptr<QProcess> startSelf(
    const QString& testName, const QMap<QString, QString>& environment = {});

// Waits for the process to end (event loop running) and gives its exit code, or -1 when it
// crashed or did not end in time; on failure the child's output is printed to help.
int finish(QProcess& process, int timeoutMs = 20000);

} // namespace ombrel::test
