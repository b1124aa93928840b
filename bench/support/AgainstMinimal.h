#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times the program against the least Qt program doing the same thing, alternately in one run
// so both see the same machine. `timeBoth` gives one time of each in milliseconds (minimal,
// program), or a missing one on failure, which ends the benchmark with `failure`. Reports the
// medians, the slowest of each and their ratio (program over minimal); false on failure.
template <class TimeBoth>
bool timeAgainstMinimal(benchmark::State& state, TimeBoth timeBoth, const char* failure)
{
    std::vector<double> minimalTimes;
    std::vector<double> programTimes;
    for (auto _ : state) {
        const std::pair<std::optional<double>, std::optional<double>> times = timeBoth();
        if (!times.first || !times.second) {
            state.SkipWithError(failure);
            return false;
        }
        minimalTimes.push_back(*times.first);
        programTimes.push_back(*times.second);
        state.SetIterationTime(*times.second / 1000);
    }
    const double minimalMedian = median(minimalTimes);
    const double programMedian = median(programTimes);
    state.counters["minimal_ms"] = minimalMedian;
    state.counters["program_ms"] = programMedian;
    state.counters["minimal_max_ms"] = *std::max_element(minimalTimes.begin(), minimalTimes.end());
    state.counters["program_max_ms"] = *std::max_element(programTimes.begin(), programTimes.end());
    state.counters["ratio"] = programMedian / minimalMedian;
    return true;
}

} // namespace ombrel::bench
