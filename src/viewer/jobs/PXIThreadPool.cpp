#include "viewer/jobs/PXIThreadPool.h"

#include "platform/threads/Thread.h"

namespace Parvix {
namespace {

constexpr std::size_t WorkEvent = 0;
constexpr std::size_t QuitEvent = 1;

} // namespace

PXIThreadPool::PXIThreadPool()
    : m_events{platform::EventSet::Reset::Auto, platform::EventSet::Reset::Manual} {}

PXIThreadPool::~PXIThreadPool() {
    bool started = false;
    {
        std::lock_guard lock(m_mutex);
        started = m_state == State::Started;
    }
    if (started)
        static_cast<void>(stop(true));
    // Jobs kept by a pool that never ran them (no workers, a failed start) are deleted with the
    // pool closed, so one that calls back while it is destroyed is refused, not queued.
    Queue left;
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Stopped;
        left.swap(m_queue);
    }
}

int PXIThreadPool::start(std::uint32_t threadCount) {
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Constructed)
            return Status::JobPoolStopping;
        m_state = State::Started;
    }
    int status = statusOfVoid([&] { m_threads.reserve(threadCount); }, Status::JobPoolStartFailed);
    for (std::uint32_t i = 0; status == Status::Ok && i < threadCount; ++i) {
        std::jthread worker;
        status = statusOfVoid([&] { worker = platform::startThread([this] { workerLoop(); }); },
                              Status::JobPoolStartFailed);
        if (status == Status::Ok && !worker.joinable())
            status = Status::JobPoolStartFailed;
        if (status == Status::Ok)
            m_threads.push_back(std::move(worker)); // reserved above: no allocation
    }
    if (status != Status::Ok) {
        // The workers already started see the pool stopping and end once the queue is empty
        // (it is, unless jobs were queued before the start: those run first).
        {
            std::lock_guard lock(m_mutex);
            m_state = State::Stopping;
        }
        m_events.set(QuitEvent);
        while (!m_threads.empty()) {
            m_threads.back().join();
            m_threads.pop_back();
        }
        std::lock_guard lock(m_mutex);
        m_state = State::Stopped;
        return Status::JobPoolStartFailed;
    }
    m_threadCount.store(threadCount);
    return Status::Ok;
}

int PXIThreadPool::addJob(std::unique_ptr<Job> job, bool atFront) {
    std::unique_lock lock(m_mutex);
    if (closed()) {
        lock.unlock();
        job.reset();
        return Status::JobPoolStopping;
    }
    const int status = statusOfVoid([&] {
        if (atFront)
            m_queue.push_front(std::move(job));
        else
            m_queue.push_back(std::move(job));
    });
    if (status == Status::Ok && m_queue.size() == 1)
        m_events.set(WorkEvent);
    lock.unlock();
    job.reset();
    return status;
}

int PXIThreadPool::removeJobs(std::unique_ptr<Job> predicate) {
    Queue removed;
    std::unique_lock lock(m_mutex);
    if (closed()) {
        lock.unlock();
        predicate.reset();
        return Status::JobPoolStopping;
    }
    const int status = statusOfVoid([&] { takeMatchingJobs(m_queue, *predicate, removed); });
    lock.unlock();
    // removed and predicate are deleted here, with the lock released.
    return status;
}

int PXIThreadPool::stop(bool cancelQueued) {
    Queue cancelled;
    {
        std::lock_guard lock(m_mutex);
        if (closed())
            return Status::JobPoolStopping;
        m_state = State::Stopping;
        if (cancelQueued)
            cancelled.swap(m_queue);
    }
    cancelled.clear();
    m_events.set(QuitEvent);
    while (!m_threads.empty()) {
        m_threads.back().join();
        m_threads.pop_back();
        m_threadCount.fetch_sub(1);
    }
    std::lock_guard lock(m_mutex);
    m_state = State::Stopped;
    return Status::Ok;
}

void PXIThreadPool::workerLoop() {
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (!m_queue.empty()) {
            std::unique_ptr<Job> job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // A job reports its outcome through its own callbacks; whatever it throws is dropped
            // here so that the worker goes on.
            try {
                static_cast<void>(job->run());
            } catch (...) {
            }
            job.reset();
            continue;
        }
        if (closed())
            return;
        lock.unlock();
        m_events.waitAny();
    }
}

} // namespace Parvix
