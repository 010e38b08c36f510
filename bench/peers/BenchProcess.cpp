/*
 * Runs an external program to completion and adds its wall time, CPU time, minor faults and bytes
 * read to a ProcessCost. The read count comes from the child's /proc io file, read after it exits
 * but before it is reaped.
 */
#include "peers/BenchProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

extern char** environ;

namespace Parvix::bench {

long long readBytesOf(const std::string& pid) {
    std::ifstream io("/proc/" + pid + "/io");
    std::string key;
    long long value = -1;
    // Each line is a key ending in a colon and a number, read as word pairs until "rchar:" turns
    // up.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

bool runProcess(const std::vector<std::string>& command, ProcessCost& cost) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to /dev/null; standard error still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the wall time includes starting the program.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    // The exited process is looked at before it is reaped: its counters go with it.
    siginfo_t info{};
    const bool exited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
    const auto end = std::chrono::steady_clock::now();
    const long long bytes = exited ? readBytesOf(std::to_string(pid)) : -1;
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and gives its rusage; a nonzero exit, a death by signal or an
    // unreadable rchar each fail the run, and then nothing is added to cost.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        bytes < 0)
        return false;
    cost.wall += std::chrono::duration<double>(end - start).count();
    cost.cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    cost.faults += double(usage.ru_minflt);
    cost.readBytes += double(bytes);
    return true;
}

} // namespace Parvix::bench
