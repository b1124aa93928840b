#pragma once

#include <QtGlobal>

#include <sys/stat.h>

namespace ombrel {

// A file's modification time from stat(), in milliseconds since the epoch.
inline qint64 modifiedMilliseconds(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

} // namespace ombrel
