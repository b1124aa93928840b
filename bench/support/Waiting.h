#pragma once

#include "editor/EditorReaders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

namespace ombrel::bench {

// Runs the event loop for `ms` milliseconds, so that queued work and repaints happen as they
// would while a person looks.
inline void spin(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(ms))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Whether the reading pools have nothing running: the pages' background reading has ended.
inline bool readingIdle()
{
    return ReadingPools::quick()->activeThreadCount() == 0
        && ReadingPools::careful()->activeThreadCount() == 0;
}

} // namespace ombrel::bench
