#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace Parvix::platform::http {

// Limits that hold for every download the calling thread makes while a ThreadFetchScope lives,
// beside each download's own controls: a time by which all of them together must have ended (past
// it a download ends with the time-limit error), a check that stops them (the cancelled error),
// and a note of the body bytes each part of a reply brings. They reach downloads made deep inside
// readers that know nothing of who waits for them, such as an open run on a worker thread.
struct ThreadFetchLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<bool()> cancelled;
    std::function<void(std::uint64_t bytes)> received;
};

// Installs limits on the calling thread for its life; the limits installed before come back at
// its end.
class ThreadFetchScope {
public:
    explicit ThreadFetchScope(ThreadFetchLimits limits);
    ~ThreadFetchScope();
    ThreadFetchScope(const ThreadFetchScope&) = delete;
    ThreadFetchScope& operator=(const ThreadFetchScope&) = delete;

    // The calling thread's limits; null outside every scope.
    static const ThreadFetchLimits* current();

private:
    ThreadFetchLimits m_limits;
    const ThreadFetchLimits* m_outer;
};

// The calling thread's limits (none outside every scope) with their deadline brought forward to
// `limit` from now, when that comes first; a limit of 0 brings nothing forward. For a scope within
// the caller's own, such as an exchange that must end sooner than the run it is part of.
ThreadFetchLimits currentLimitsWithin(std::chrono::steady_clock::duration limit);

// What the calling thread's limits make of a download now: 0 to go on, else the error that ends
// it (the time-limit or the cancelled error).
int threadFetchLimitError();
// Tells the calling thread's limits of body bytes received.
void noteThreadFetchBytes(std::uint64_t bytes);

} // namespace Parvix::platform::http
