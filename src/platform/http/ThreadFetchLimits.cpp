/*
 * Keeps a per-thread pointer to the innermost scope's limits. Each scope saves the pointer it
 * found and puts it back at its end, so nested scopes must end in reverse order on the thread that
 * made them. The free functions read that pointer and do nothing when it is null.
 */
#include "platform/http/ThreadFetchLimits.h"

#include "platform/http/WinInetErrors.h"

#include <algorithm>
#include <utility>

namespace Parvix::platform::http {

namespace {

thread_local const ThreadFetchLimits* t_limits = nullptr;

} // namespace

ThreadFetchScope::ThreadFetchScope(ThreadFetchLimits limits)
    : m_limits(std::move(limits)), m_outer(t_limits) {
    t_limits = &m_limits;
}

ThreadFetchScope::~ThreadFetchScope() {
    t_limits = m_outer;
}

const ThreadFetchLimits* ThreadFetchScope::current() {
    return t_limits;
}

ThreadFetchLimits currentLimitsWithin(std::chrono::steady_clock::duration limit) {
    ThreadFetchLimits limits = t_limits ? *t_limits : ThreadFetchLimits{};
    if (limit > std::chrono::steady_clock::duration::zero()) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // An outer deadline 10 s away and a limit of 3 s give a deadline 3 s from now.
        limits.deadline = limits.deadline ? std::min(*limits.deadline, deadline) : deadline;
    }
    return limits;
}

int threadFetchLimitError() {
    const ThreadFetchLimits* limits = t_limits;
    if (!limits)
        return 0;
    // The deadline is checked before the cancel check, so a run that is both late and cancelled
    // reports the time limit.
    if (limits->deadline && std::chrono::steady_clock::now() > *limits->deadline)
        return wininet::TimeLimit;
    if (limits->cancelled && limits->cancelled())
        return wininet::OperationCancelled;
    return 0;
}

void noteThreadFetchBytes(std::uint64_t bytes) {
    if (t_limits && t_limits->received)
        t_limits->received(bytes);
}

} // namespace Parvix::platform::http
