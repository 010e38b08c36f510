#include "platform/http/ThreadFetchLimits.h"

#include "platform/http/WinInetErrors.h"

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

int threadFetchLimitError() {
    const ThreadFetchLimits* limits = t_limits;
    if (!limits)
        return 0;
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
