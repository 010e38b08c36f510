#pragma once

#include <string>
#include <vector>

// Programs run as a person runs them, for benchmarks that set a whole process of ours beside a
// peer's.
namespace Parvix::bench {

// What runs of processes cost, added up: wall and CPU time (user and system) in seconds, minor
// page faults, and the bytes read through read and pread (`rchar` of /proc/PID/io).
struct ProcessCost {
    double wall = 0.0;
    double cpu = 0.0;
    double faults = 0.0;
    double readBytes = 0.0;
};

// Runs the program (found on PATH) with its arguments, its output thrown away, and adds its cost.
// False when it cannot be run or fails.
bool runProcess(const std::vector<std::string>& command, ProcessCost& cost);

// The bytes `/proc/PID/io` says the process read, through read and pread alike ("self" for this
// one); -1 when it cannot be read.
long long readBytesOf(const std::string& pid);

} // namespace Parvix::bench
