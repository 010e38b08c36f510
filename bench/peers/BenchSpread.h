#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace Parvix::bench {

inline double lowestOf(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

inline double highestOf(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// With --benchmark_repetitions, every time and counter is reported as the median of the
// repetitions beside the lowest and the highest (the `_min` and `_max` rows), so that a figure is
// quoted with its spread on the machine it ran on.
inline void withSpread(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", lowestOf);
    b->ComputeStatistics("max", highestOf);
}

} // namespace Parvix::bench
