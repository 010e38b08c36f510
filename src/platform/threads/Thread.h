#pragma once

#include <functional>
#include <thread>

namespace Parvix::platform {

// Starts body on a new thread, joined when the answer is destroyed. A thread the system refuses
// answers an empty (not joinable) handle instead of an exception, as a failed _beginthreadex
// answers a null handle. Exhausted memory still throws std::bad_alloc.
std::jthread startThread(std::function<void()> body);

// Test hook: while one lives, startThread starts only the next `allowed` threads and refuses
// every later one, so that a caller's handling of a refused thread can be reached. One at a time.
class RefuseThreadStarts {
public:
    explicit RefuseThreadStarts(int allowed);
    RefuseThreadStarts(const RefuseThreadStarts&) = delete;
    RefuseThreadStarts& operator=(const RefuseThreadStarts&) = delete;
    ~RefuseThreadStarts();
};

} // namespace Parvix::platform
