#include "platform/jp2kit/DecodeMemory.h"

#include "platform/jp2kit/DecodeBudget_internal.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace Parvix::jp2kit {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
constexpr std::uint64_t kMostByDefault = std::uint64_t(2) << 30;

struct SharedMemory {
    // Guards every field; a leaf, never held while OpenJPEG runs.
    std::mutex mutex;
    std::condition_variable freed;
    // 0: the default.
    std::uint64_t set = 0;
    std::uint64_t taken = 0;
    // The shares each thread holds, by the thread that took them.
    std::map<std::thread::id, int> holders;
};

SharedMemory& shared() {
    static SharedMemory instance;
    return instance;
}

std::uint64_t budgetLocked(const SharedMemory& s) {
    return s.set != 0 ? s.set : defaultDecodeMemory();
}

std::string mib(std::uint64_t bytes) {
    return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

} // namespace

void setDecodeMemory(std::uint64_t bytes) {
    SharedMemory& s = shared();
    {
        const std::lock_guard lock(s.mutex);
        s.set = bytes;
    }
    s.freed.notify_all();
}

std::uint64_t decodeMemory() {
    SharedMemory& s = shared();
    const std::lock_guard lock(s.mutex);
    return budgetLocked(s);
}

std::uint64_t defaultDecodeMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t usable =
        pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usable = usable == 0 ? std::uint64_t(limit.rlim_cur)
                             : std::min<std::uint64_t>(usable, limit.rlim_cur);
    return usable == 0 ? 512 * kMiB : std::min(usable / 4, kMostByDefault);
}

DecodeOverBudget::DecodeOverBudget(std::uint64_t needed, std::uint64_t budget)
    : KitError("decoding the codestream would take about " + mib(needed) +
               " of memory, more than the " + mib(budget) + " the decodes may take"),
      m_needed(needed), m_budget(budget) {}

DecodeShare DecodeShare::take(double bytes) {
    const std::uint64_t wanted = std::uint64_t(std::ceil(std::max(bytes, 0.0)));
    SharedMemory& s = shared();
    std::unique_lock lock(s.mutex);
    const auto fits = [&] { return s.taken + wanted <= budgetLocked(s); };
    const std::thread::id self = std::this_thread::get_id();
    const bool holding = s.holders.count(self) != 0;
    if (!holding)
        s.freed.wait(lock, [&] { return fits() || wanted > budgetLocked(s); });
    const std::uint64_t budget = budgetLocked(s);
    if (wanted > budget)
        throw DecodeOverBudget(wanted, budget);
    ++s.holders[self];
    s.taken += wanted;
    return DecodeShare(wanted, self);
}

DecodeShare& DecodeShare::operator=(DecodeShare&& other) noexcept {
    if (this != &other) {
        release();
        m_bytes = std::exchange(other.m_bytes, 0);
        m_taker = std::exchange(other.m_taker, {});
    }
    return *this;
}

void DecodeShare::release() noexcept {
    if (m_taker == std::thread::id())
        return;
    SharedMemory& s = shared();
    {
        const std::lock_guard lock(s.mutex);
        s.taken -= std::min(s.taken, m_bytes);
        const auto found = s.holders.find(m_taker);
        if (found != s.holders.end() && --found->second == 0)
            s.holders.erase(found);
    }
    m_bytes = 0;
    m_taker = std::thread::id();
    s.freed.notify_all();
}

} // namespace Parvix::jp2kit
