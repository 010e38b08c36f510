/*
 * Downloads a source whole on a worker thread begun by the constructor, posting the UI loop one
 * progress note at a time and, after the status and stream are written, one end note.
 */
#include "plugin/controller/WholeDownload.h"

#include "support/download/SimpleDownloader.h"

#include <chrono>
#include <utility>

namespace Parvix {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

} // namespace

// The worker is declared last, so it starts only after every other member is set.
WholeDownload::WholeDownload(platform::ui::Ui& ui, platform::ui::WindowId window, PXUrl url,
                             const DownloadSettings& limits, Hooks hooks)
    : m_ui(ui), m_window(window), m_url(std::move(url)), m_hooks(std::move(hooks)),
      m_worker([this, limits](const std::stop_token& stop) { run(stop, limits); }) {}

WholeDownload::~WholeDownload() = default;

std::uint64_t WholeDownload::takeProgress() {
    // Cleared before the count is read, so bytes that arrive after this read post a new note.
    m_progressPosted.store(false);
    return m_bytes.load();
}

void WholeDownload::run(const std::stop_token& stop, const DownloadSettings& limits) {
    platform::http::FetchControls controls;
    controls.timeLimit = std::chrono::seconds(limits.timeLimitSeconds);
    // Widened before multiplying, so 4096 MiB gives 4294967296 bytes rather than overflowing a
    // narrower type.
    controls.sizeLimit = std::uint64_t(limits.sizeLimitMiB) * kMiB;
    controls.cancelled = [&stop] { return stop.stop_requested(); };
    controls.progress = [this](std::uint64_t bytes) {
        m_bytes.store(bytes);
        if (!m_progressPosted.exchange(true))
            m_ui.post(m_window, m_hooks.progressed);
    };
    PXUrl url = m_url;
    m_status = SimpleDownloader().openStream(url, controls, m_stream);
    m_ui.post(m_window, m_hooks.ended);
}

} // namespace Parvix
