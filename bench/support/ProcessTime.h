#pragma once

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

} // namespace ombrel::bench
