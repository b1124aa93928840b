#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/resource.h>

#include <ctime>

namespace ombrel::bench {

// CPU time used so far by every thread of the process, in milliseconds. Work spread over
// worker threads shows here, where the benchmark's own CPU time sees the calling thread only.
inline double processCpuMs()
{
    timespec spec;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spec);
    return double(spec.tv_sec) * 1000 + double(spec.tv_nsec) / 1e6;
}

// CPU time used so far by the ended children of the process that were waited for, in
// milliseconds: what the programs a benchmark runs beside its own work cost.
inline double childrenCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms
        = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Resident memory (VmRSS) in megabytes of this process, or of another by its id; 0 when it
// cannot be read.
inline double residentMegabytes(qint64 pid = 0)
{
    QFile status(
        pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

} // namespace ombrel::bench
