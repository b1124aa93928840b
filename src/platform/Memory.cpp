#include "platform/Memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <malloc.h>

namespace ombrel {

void Memory::limitArenas()
{
    mallopt(M_ARENA_MAX, 2);
    // A full-size picture, an encoding or a reading's page copy is far above this; the many
    // small blocks of the text engines and the windows are below it.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

void Memory::giveBackFreedSoon()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    if (QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [] { giveBackFreedSoon(); }, Qt::QueuedConnection);
        return;
    }
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(application);
        timer->setSingleShot(true);
        timer->setInterval(1000);
        QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
    }
    timer->start();
}

} // namespace ombrel
