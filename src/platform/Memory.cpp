#include "platform/Memory.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>

namespace ombrel {

void Memory::limitArenas()
{
    mallopt(M_ARENA_MAX, 2);
}

void Memory::giveBackFreed()
{
    malloc_trim(0);
}

void Memory::giveBackFreedSoon()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QTimer::singleShot(1000, application, [] { malloc_trim(0); });
}

} // namespace ombrel
