#include "platform/jp2kit/DecodeMemory.h"

#include "platform/files/ReadableFile.h"
#include "platform/jp2kit/DecodeBudget_internal.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

namespace Parvix::jp2kit {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
constexpr std::uint64_t kMostByDefault = std::uint64_t(2) << 30;
// How often a decode that waits for its share asks whether it is to stop.
constexpr std::chrono::milliseconds kStopPoll{50};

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

// The system's small text files (the control groups' and the process's own) hold a line or a
// few; a larger one is none of them.
constexpr std::size_t kMaxSystemFileBytes = 64 << 10;

// The text of a small system file; empty when it cannot be read.
std::string systemFileText(const std::string& path) {
    std::string text;
    platform::ReadRefusal why;
    (void)platform::readWholeFile(path.c_str(), kMaxSystemFileBytes, text, why);
    return text;
}

// A memory.max file's limit: 0 for "max", or when it is missing or holds no number.
std::uint64_t memoryMax(const std::string& path) {
    std::istringstream file(systemFileText(path));
    std::string text;
    if (!(file >> text))
        return 0;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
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

std::uint64_t defaultDecodeMemory(const std::string& root) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t usable =
        pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
    const auto lower = [&usable](std::uint64_t limit) {
        if (limit != 0)
            usable = usable == 0 ? limit : std::min(usable, limit);
    };
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lower(std::uint64_t(limit.rlim_cur));
    lower(controlGroupMemoryLimit(root));
    return usable == 0 ? 512 * kMiB : std::min(usable / 4, kMostByDefault);
}

std::uint64_t controlGroupMemoryLimit(const std::string& root) {
    // The unified hierarchy's line is "0::PATH".
    std::istringstream groups(systemFileText(root + "/proc/self/cgroup"));
    std::string line, path;
    while (std::getline(groups, line))
        if (line.rfind("0::", 0) == 0) {
            path = line.substr(3);
            break;
        }
    if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos)
        return 0;
    // A group's memory is bounded by every group above it too.
    std::uint64_t least = 0;
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::uint64_t max =
            memoryMax(root + "/sys/fs/cgroup" + (path == "/" ? "" : path) + "/memory.max");
        if (max != 0)
            least = least == 0 ? max : std::min(least, max);
        if (path == "/")
            return least;
        path.erase(std::max<std::size_t>(path.rfind('/'), 1));
    }
}

DecodeOverBudget::DecodeOverBudget(std::uint64_t needed, std::uint64_t budget)
    : KitError("decoding the codestream would take about " + mib(needed) +
               " of memory, more than the " + mib(budget) + " the decodes may take"),
      m_needed(needed), m_budget(budget) {}

DecodeClaimUnbacked::DecodeClaimUnbacked(double packets, std::int64_t bytes)
    : KitError("the codestream's headers lay a tile out in " +
               std::to_string(std::uint64_t(packets)) + " packets, but its tile-parts hold " +
               std::to_string(bytes) + " bytes") {}

DecodeStopped::DecodeStopped(int status)
    : KitError("the decode was stopped while it waited for memory"), m_status(status) {}

DecodeShare DecodeShare::take(double bytes, const std::function<int()>& stop) {
    const std::uint64_t wanted = std::uint64_t(std::ceil(std::max(bytes, 0.0)));
    SharedMemory& s = shared();
    std::unique_lock lock(s.mutex);
    const auto fits = [&] { return s.taken + wanted <= budgetLocked(s); };
    const auto decided = [&] { return fits() || wanted > budgetLocked(s); };
    const std::thread::id self = std::this_thread::get_id();
    const bool holding = s.holders.count(self) != 0;
    if (!holding) {
        if (!stop)
            s.freed.wait(lock, decided);
        while (!decided()) {
            if (s.freed.wait_for(lock, kStopPoll, decided))
                break;
            // Asked without the lock: the check may take locks of its caller's.
            lock.unlock();
            const int status = stop();
            lock.lock();
            if (status != 0)
                throw DecodeStopped(status);
        }
    }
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
