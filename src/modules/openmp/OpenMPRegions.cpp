/*
 * Stands in for four entry points of the GNU OpenMP runtime and decides for each call whether to
 * handle it on the calling thread or pass it on. A straight region is a plain call of its
 * function. For a region of sections, the entry first sets this thread's counters, and the region
 * then draws its section numbers from them through GOMP_sections_next. Apart from the count of
 * straight regions, the state is per thread, so threads do not disturb each other's choice.
 */
#include "modules/openmp/OpenMPRegions.h"

#include <atomic>

#include <dlfcn.h>

namespace ombrel::openmp {

// RTLD_NEXT looks only in the libraries after this one, so it finds the runtime's function and not
// the one of the same name here. The result is null when there is none.
template <typename Function> Function runtimeFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

thread_local bool straight = false;
// The sections of the region that runs straight on this thread: the next one and how many.
thread_local unsigned nextSection = 0;
thread_local unsigned sectionCount = 0;
// Tells GOMP_sections_next whether to draw from the counters above or ask the runtime.
thread_local bool inSections = false;
std::atomic<std::uint64_t> regionsRunStraight {0};

} // namespace ombrel::openmp

extern "C" {

void ombrel_openmp_run_straight(bool straight)
{
    // The parameter hides the variable of the same name, hence the full name.
    ombrel::openmp::straight = straight;
}

std::uint64_t ombrel_openmp_regions_run_straight()
{
    return ombrel::openmp::regionsRunStraight.load();
}

void GOMP_parallel(void (*region)(void*), void* data, unsigned threads, unsigned flags)
{
    namespace openmp = ombrel::openmp;
    using Parallel = void (*)(void (*)(void*), void*, unsigned, unsigned);
    // Looked up once, at the first call; the language makes this initialisation safe between
    // threads.
    static const auto runtime = openmp::runtimeFunction<Parallel>("GOMP_parallel");
    if (openmp::straight || !runtime) {
        openmp::regionsRunStraight.fetch_add(1, std::memory_order_relaxed);
        // A plain region nested in a straight region of sections must not use up the outer one's
        // sections, so the mark is off while it runs.
        const bool outer = openmp::inSections;
        openmp::inSections = false;
        region(data);
        openmp::inSections = outer;
        return;
    }
    runtime(region, data, threads, flags);
}

void GOMP_parallel_sections(
    void (*region)(void*), void* data, unsigned threads, unsigned count, unsigned flags)
{
    namespace openmp = ombrel::openmp;
    using Sections = void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned);
    static const auto runtime = openmp::runtimeFunction<Sections>("GOMP_parallel_sections");
    if (openmp::straight || !runtime) {
        openmp::regionsRunStraight.fetch_add(1, std::memory_order_relaxed);
        // Kept for nesting: if the outer region was about to take section 3 of 4, it goes on with
        // 3 after the inner one has run its own.
        const unsigned outerNext = openmp::nextSection;
        const unsigned outerCount = openmp::sectionCount;
        const bool outer = openmp::inSections;
        openmp::nextSection = 1;
        openmp::sectionCount = count;
        openmp::inSections = true;
        region(data);
        openmp::nextSection = outerNext;
        openmp::sectionCount = outerCount;
        openmp::inSections = outer;
        return;
    }
    runtime(region, data, threads, count, flags);
}

unsigned GOMP_sections_next()
{
    namespace openmp = ombrel::openmp;
    using Next = unsigned (*)();
    static const auto runtime = openmp::runtimeFunction<Next>("GOMP_sections_next");
    // Sections count from 1, and 0 means none is left. With a count of 3, the calls give 1, 2, 3
    // and then 0.
    if (openmp::inSections || !runtime)
        return openmp::nextSection <= openmp::sectionCount ? openmp::nextSection++ : 0;
    return runtime();
}

void GOMP_sections_end_nowait()
{
    namespace openmp = ombrel::openmp;
    using End = void (*)();
    // A straight region has no team to leave; GOMP_parallel_sections puts the counters back
    // itself.
    static const auto runtime = openmp::runtimeFunction<End>("GOMP_sections_end_nowait");
    if (!openmp::inSections && runtime)
        runtime();
}

} // extern "C"
