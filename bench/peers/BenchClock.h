#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace Parvix::bench {

// The wall and thread CPU time and the page faults of calls, added up: benchmarks that time two
// decoders in turn on one thread keep one of these per decoder and report the ratio of the totals.
// With `process` set, the CPU time and faults are the whole process's, for calls that start
// threads of their own.
struct Clock {
    double wall = 0.0;
    double cpu = 0.0;
    double faults = 0.0;
    bool process = false;
    template <class Call>
    auto time(Call&& call) {
        rusage usage0{}, usage1{};
        timespec cpu0{}, cpu1{};
        const int who = process ? RUSAGE_SELF : RUSAGE_THREAD;
        const clockid_t clock = process ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID;
        getrusage(who, &usage0);
        clock_gettime(clock, &cpu0);
        const auto wall0 = std::chrono::steady_clock::now();
        auto result = call();
        const auto wall1 = std::chrono::steady_clock::now();
        clock_gettime(clock, &cpu1);
        getrusage(who, &usage1);
        wall += std::chrono::duration<double>(wall1 - wall0).count();
        cpu += double(cpu1.tv_sec - cpu0.tv_sec) + 1e-9 * double(cpu1.tv_nsec - cpu0.tv_nsec);
        faults += double(usage1.ru_minflt - usage0.ru_minflt);
        return result;
    }
};

// One iteration of a benchmark that times ours beside a peer: the two calls (each answering
// true on success) run in turns, ours first in even iterations and the peer first in odd ones, so
// that neither always finds the memory the other has just let go or the caches it has just
// filled. The iteration's time is ours. False when a call fails (the other is then not run).
template <class Ours, class Peer>
bool timeInTurns(benchmark::State& state, std::int64_t iteration, Clock& ours, Ours&& runOurs,
                 Clock& peer, Peer&& runPeer) {
    const double before = ours.wall;
    const bool ran = iteration % 2 == 0 ? ours.time(runOurs) && peer.time(runPeer)
                                        : peer.time(runPeer) && ours.time(runOurs);
    state.SetIterationTime(ours.wall - before);
    return ran;
}

// The counters of a benchmark whose iterations timed ours and then a peer (OpenJPEG unless named
// otherwise): the peer's wall time (openjpeg_ms), both CPU times and page faults per iteration,
// and the ratios of the totals, wall (ratio) and CPU (cpu_ratio). Cost is a Clock or anything else
// that totals wall, cpu and faults (a process's cost, say).
template <class Cost>
void setPeerCounters(benchmark::State& state, const Cost& ours, const Cost& peer,
                     const std::string& name = "openjpeg") {
    const double n = double(state.iterations());
    state.counters[name + "_ms"] = 1e3 * peer.wall / n;
    state.counters["cpu_ms"] = 1e3 * ours.cpu / n;
    state.counters[name + "_cpu_ms"] = 1e3 * peer.cpu / n;
    state.counters["faults"] = ours.faults / n;
    state.counters[name + "_faults"] = peer.faults / n;
    state.counters["ratio"] = ours.wall / peer.wall;
    state.counters["cpu_ratio"] = ours.cpu / peer.cpu;
}

} // namespace Parvix::bench
