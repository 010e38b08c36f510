/*
 * Runs an open's fetch job on its own jthread, under per-thread HTTP limits: a deadline when a
 * time limit is set, the stop token as cancellation, and a byte counter. Progress notes are
 * coalesced by m_progressPosted and re-armed by takeProgress; the end note follows the job's
 * status.
 */
#include "plugin/controller/OpenFetch.h"

#include "platform/http/ThreadFetchLimits.h"

#include <chrono>
#include <optional>
#include <utility>

namespace Parvix {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

} // namespace

// limits is copied into the worker's lambda, so the caller's settings need not outlive the thread;
// m_worker is built last, after every member it uses.
OpenFetch::OpenFetch(platform::ui::Ui& ui, platform::ui::WindowId window, PXUrl url,
                     const DownloadSettings& limits, Job job, Hooks hooks)
    : m_ui(ui), m_window(window), m_url(std::move(url)), m_job(std::move(job)),
      m_hooks(std::move(hooks)),
      m_worker([this, limits](const std::stop_token& stop) { run(stop, limits); }) {}

// The jthread requests stop, which the cancelled callback reports, then joins.
OpenFetch::~OpenFetch() = default;

std::uint64_t OpenFetch::takeProgress() {
    // The flag is cleared before the count is read, so bytes added afterwards post a fresh note
    // rather than going unannounced.
    m_progressPosted.store(false);
    return m_bytes.load();
}

void OpenFetch::run(const std::stop_token& stop, const DownloadSettings& limits) {
    platform::http::ThreadFetchLimits threadLimits;
    // A zero time limit sets no deadline.
    if (limits.timeLimitSeconds != 0)
        threadLimits.deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeLimitSeconds);
    threadLimits.cancelled = [&stop] { return stop.stop_requested(); };
    threadLimits.received = [this](std::uint64_t bytes) {
        m_bytes.fetch_add(bytes);
        if (!m_progressPosted.exchange(true))
            m_ui.post(m_window, m_hooks.progressed);
    };
    {
        const platform::http::ThreadFetchScope scope(std::move(threadLimits));
        platform::http::FetchControls controls;
        // Widened before multiplying, so 5000 MiB gives 5242880000 bytes without overflowing a
        // 32-bit product.
        controls.sizeLimit = std::uint64_t(limits.sizeLimitMiB) * kMiB;
        m_status = m_job(controls);
    }
    // The scope has closed and m_status is set before the UI thread hears of the end.
    m_ui.post(m_window, m_hooks.ended);
}

} // namespace Parvix
