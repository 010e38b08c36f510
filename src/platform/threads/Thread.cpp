/*
 * Starts threads that report a refusal as an empty handle rather than an exception. A process-wide
 * test switch lets a set number of starts through and then refuses every later one.
 */
#include "platform/threads/Thread.h"

#include <atomic>
#include <system_error>

namespace Parvix::platform {
namespace {

std::atomic<bool> refusing{false};
// Thread starts still allowed while refusing.
std::atomic<int> allowedStarts{0};

bool refusedByTest() {
    // fetch_sub runs only while refusing; with allowed 2, the first two calls see 2 and 1 and
    // pass, and the third sees 0 and is refused.
    return refusing.load() && allowedStarts.fetch_sub(1) <= 0;
}

} // namespace

std::jthread startThread(std::function<void()> body) {
    if (refusedByTest())
        return {};
    try {
        return std::jthread(std::move(body));
    } catch (const std::system_error&) {
        return {};
    }
}

RefuseThreadStarts::RefuseThreadStarts(int allowed) {
    // The count is stored before the switch is set, so a start that sees refusing also sees the
    // new count.
    allowedStarts.store(allowed);
    refusing.store(true);
}

RefuseThreadStarts::~RefuseThreadStarts() {
    refusing.store(false);
}

} // namespace Parvix::platform
