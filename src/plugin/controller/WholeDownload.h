#pragma once

#include "platform/ui/Ui.h"
#include "plugin/settings/PluginSettings.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/url/PXUrl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace Parvix {

// The whole download of an open's source on a worker thread of its own, so that the windows keep
// drawing and answering meanwhile, within the user's time and size limits. The worker touches no
// UI object: it posts to the UI loop, for `window`, a note of its progress (one at a time) and
// one of its end; they do nothing once that window is gone. Destruction stops the download
// through the HTTP layer's cancellation and waits for the worker.
class WholeDownload {
public:
    // Run on the UI thread.
    struct Hooks {
        std::function<void()> progressed;
        std::function<void()> ended;
    };

    WholeDownload(platform::ui::Ui& ui, platform::ui::WindowId window, PXUrl url,
                  const DownloadSettings& limits, Hooks hooks);
    ~WholeDownload();
    WholeDownload(const WholeDownload&) = delete;
    WholeDownload& operator=(const WholeDownload&) = delete;

    const PXUrl& url() const { return m_url; }
    // The body's bytes received so far; the next progress note may be posted from now on.
    std::uint64_t takeProgress();
    // Once ended: the download's status and, on success, the downloaded file opened for reading.
    int status() const { return m_status; }
    std::unique_ptr<PXIOStreamInf> takeStream() { return std::move(m_stream); }

private:
    void run(const std::stop_token& stop, const DownloadSettings& limits);

    platform::ui::Ui& m_ui;
    const platform::ui::WindowId m_window;
    PXUrl m_url;
    const Hooks m_hooks;
    std::atomic<std::uint64_t> m_bytes{0};
    // Set while a progress note waits in the UI loop.
    std::atomic<bool> m_progressPosted{false};
    // Written by the worker before it posts the end, read on the UI thread after it.
    int m_status = 0;
    std::unique_ptr<PXIOStreamInf> m_stream;
    // Last: it stops and joins before the rest goes.
    std::jthread m_worker;
};

} // namespace Parvix
