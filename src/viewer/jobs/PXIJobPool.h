#pragma once

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/StageRef.h"

#include <deque>
#include <memory>

namespace Parvix {

// Where background work is queued. A pool owns every job it is given, also when it refuses it.
class PXIJobPool {
public:
    // One unit of background work.
    class Job {
    public:
        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        virtual ~Job() = default;
        // Does the work on a pool thread; the pool ignores the answer.
        virtual int run() = 0;
        // Whether other stands for the same work; removeJobs asks its predicate this.
        virtual bool matches(const Job& other) const = 0;
    };

    template <class T>
    class JobT;

    using Queue = std::deque<std::unique_ptr<Job>>;
    // Moves the jobs of `queue` that `predicate` matches to `removed`, keeping the others in
    // order: pools delete them once their lock is released, since a job's destruction may call
    // back into the pool.
    static void takeMatchingJobs(Queue& queue, const Job& predicate, Queue& removed);

    PXIJobPool() = default;
    PXIJobPool(const PXIJobPool&) = delete;
    PXIJobPool& operator=(const PXIJobPool&) = delete;
    virtual ~PXIJobPool() = default;

    // Queues job before (atFront) or after every queued job.
    [[nodiscard]] virtual int addJob(std::unique_ptr<Job> job, bool atFront) = 0;
    // Deletes every queued job that the predicate matches; a running job is not touched.
    [[nodiscard]] virtual int removeJobs(std::unique_ptr<Job> predicate) = 0;

    // Queues a job that calls (object->*function)() and holds a reference to object meanwhile.
    template <class T>
    [[nodiscard]] int addJobFor(T* object, int (T::*function)(), bool atFront);
    // Drops every queued job of object and function; one already running goes on to its end.
    template <class T>
    [[nodiscard]] int removeJobsFor(T* object, int (T::*function)());
};

inline void PXIJobPool::takeMatchingJobs(Queue& queue, const Job& predicate, Queue& removed) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (predicate.matches(**it)) {
            removed.push_back(std::move(*it));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

// A job that calls a member function of a reference-counted object. Jobs of one object and one
// function match each other, so they can be removed by their owner.
template <class T>
class PXIJobPool::JobT final : public PXIJobPool::Job {
public:
    using Function = int (T::*)();

    JobT(T* object, Function function) : m_object(object), m_function(function) {}

    int run() override { return (m_object.get()->*m_function)(); }

    bool matches(const Job& other) const override {
        const auto* same = dynamic_cast<const JobT*>(&other);
        return same != nullptr && same->m_object.get() == m_object.get() &&
               same->m_function == m_function;
    }

private:
    StageRef<T> m_object;
    Function m_function;
};

template <class T>
int PXIJobPool::addJobFor(T* object, int (T::*function)(), bool atFront) {
    std::unique_ptr<Job> job;
    const int status = statusOfVoid([&] { job = std::make_unique<JobT<T>>(object, function); });
    if (status != Status::Ok)
        return status;
    return addJob(std::move(job), atFront);
}

template <class T>
int PXIJobPool::removeJobsFor(T* object, int (T::*function)()) {
    std::unique_ptr<Job> predicate;
    const int status =
        statusOfVoid([&] { predicate = std::make_unique<JobT<T>>(object, function); });
    if (status != Status::Ok)
        return status;
    return removeJobs(std::move(predicate));
}

} // namespace Parvix
