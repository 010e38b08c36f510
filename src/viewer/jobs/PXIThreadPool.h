#pragma once

#include "platform/threads/EventSet.h"
#include "viewer/jobs/PXIJobPool.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Parvix {

// Runs queued jobs on a fixed set of worker threads. Constructed -> started -> stopping ->
// stopped; stopped is final, so a pool is started at most once and stopped at most once, and
// every call after that answers Status::JobPoolStopping. Jobs must not stop their own pool.
class PXIThreadPool final : public PXIJobPool {
public:
    PXIThreadPool();
    // Stops a started pool, dropping its queued jobs unrun.
    ~PXIThreadPool() override;

    // Starts threadCount workers (0 starts none: jobs are then kept but never run).
    [[nodiscard]] int start(std::uint32_t threadCount);
    [[nodiscard]] int addJob(std::unique_ptr<Job> job, bool atFront) override;
    [[nodiscard]] int removeJobs(std::unique_ptr<Job> predicate) override;
    // Runs (cancelQueued false) or deletes unrun (true) the queued jobs, waits for the running
    // ones and joins every worker.
    [[nodiscard]] int stop(bool cancelQueued);

    // The number of running workers.
    std::uint32_t threadCount() const { return m_threadCount.load(); }

private:
    enum class State { Constructed, Started, Stopping, Stopped };

    void workerLoop();
    // Stopping or stopped: the pool takes nothing more. Called with m_mutex held.
    bool closed() const { return m_state == State::Stopping || m_state == State::Stopped; }

    // Guards m_queue and m_state. It comes last in the lock order (after the pixel cache's), and
    // nothing is called while it is held: jobs run and are deleted outside it, since a job's
    // destruction may release an object that calls back into the pool.
    std::mutex m_mutex;
    Queue m_queue;
    State m_state = State::Constructed;
    // Work: auto-reset, signalled when a job lands in an empty queue. Quit: manual-reset,
    // signalled once at stop so that it releases every waiting worker.
    platform::EventSet m_events;
    std::atomic<std::uint32_t> m_threadCount{0};
    // Written by start and by the one stop that wins the state change, never both at once.
    std::vector<std::jthread> m_threads;
};

} // namespace Parvix
