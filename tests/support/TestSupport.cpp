#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace ombrel::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void spinEventLoop(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

QString outputDir(const QString& subfolder)
{
    QString path = QStringLiteral(OMBREL_TEST_OUTPUT_DIR);
    if (!subfolder.isEmpty())
        path += QLatin1Char('/') + subfolder;
    QDir().mkpath(path);
    return path;
}

QString fixturesDir()
{
    return QStringLiteral(OMBREL_FIXTURES_DIR);
}

QString binaryDir()
{
    return QStringLiteral(OMBREL_BINARY_DIR);
}

} // namespace ombrel::test
