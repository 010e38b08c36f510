#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>

namespace Parvix::bench {

// The wall and thread CPU time and the page faults of calls, added up: benchmarks that time two
// decoders in turn on one thread keep one of these per decoder and report the ratio of the totals.
struct Clock {
    double wall = 0.0;
    double cpu = 0.0;
    double faults = 0.0;
    template <class Call>
    auto time(Call&& call) {
        rusage usage0{}, usage1{};
        timespec cpu0{}, cpu1{};
        getrusage(RUSAGE_THREAD, &usage0);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        const auto wall0 = std::chrono::steady_clock::now();
        auto result = call();
        const auto wall1 = std::chrono::steady_clock::now();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        getrusage(RUSAGE_THREAD, &usage1);
        wall += std::chrono::duration<double>(wall1 - wall0).count();
        cpu += double(cpu1.tv_sec - cpu0.tv_sec) + 1e-9 * double(cpu1.tv_nsec - cpu0.tv_nsec);
        faults += double(usage1.ru_minflt - usage0.ru_minflt);
        return result;
    }
};

// The counters of a benchmark whose iterations timed ours and then OpenJPEG: OpenJPEG's wall
// time (openjpeg_ms), both CPU times and page faults per iteration, and the ratios of the totals,
// wall (ratio) and CPU (cpu_ratio).
inline void setPeerCounters(benchmark::State& state, const Clock& ours, const Clock& peer) {
    const double n = double(state.iterations());
    state.counters["openjpeg_ms"] = 1e3 * peer.wall / n;
    state.counters["cpu_ms"] = 1e3 * ours.cpu / n;
    state.counters["openjpeg_cpu_ms"] = 1e3 * peer.cpu / n;
    state.counters["faults"] = ours.faults / n;
    state.counters["openjpeg_faults"] = peer.faults / n;
    state.counters["ratio"] = ours.wall / peer.wall;
    state.counters["cpu_ratio"] = ours.cpu / peer.cpu;
}

} // namespace Parvix::bench
