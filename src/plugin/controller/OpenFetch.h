#pragma once

#include "platform/http/HttpFetch.h"
#include "platform/ui/Ui.h"
#include "plugin/settings/PluginSettings.h"
#include "support/url/PXUrl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

namespace Parvix {

// The fetches an open makes before it can show anything (a whole download of its source, or the
// first exchanges with an image server), run on a worker thread of their own so that the windows
// keep drawing and answering meanwhile, within the user's limits: every download the worker
// makes, however deep in a reader, ends within the time limit counted from the start, and a
// whole download within the size limit. The worker touches no UI object: it posts to the UI loop,
// for `window`, a note of its progress (one at a time) and one of its end; they do nothing once
// that window is gone. Destruction stops the fetches through the HTTP layer's cancellation and
// waits for the worker.
class OpenFetch {
public:
    // Run on the UI thread.
    struct Hooks {
        std::function<void()> progressed;
        std::function<void()> ended;
    };
    // The fetches, on the worker; `controls` carry the size limit for a whole download. Its
    // status; what it made is kept by the job for the UI thread to take after the end note.
    using Job = std::function<int(const platform::http::FetchControls& controls)>;

    OpenFetch(platform::ui::Ui& ui, platform::ui::WindowId window, PXUrl url,
              const DownloadSettings& limits, Job job, Hooks hooks);
    ~OpenFetch();
    OpenFetch(const OpenFetch&) = delete;
    OpenFetch& operator=(const OpenFetch&) = delete;

    const PXUrl& url() const { return m_url; }
    // The body bytes received so far; the next progress note may be posted from now on.
    std::uint64_t takeProgress();
    // Once ended: the job's status.
    int status() const { return m_status; }

private:
    void run(const std::stop_token& stop, const DownloadSettings& limits);

    platform::ui::Ui& m_ui;
    const platform::ui::WindowId m_window;
    const PXUrl m_url;
    const Job m_job;
    const Hooks m_hooks;
    std::atomic<std::uint64_t> m_bytes{0};
    // Set while a progress note waits in the UI loop.
    std::atomic<bool> m_progressPosted{false};
    // Written by the worker before it posts the end, read on the UI thread after it.
    int m_status = 0;
    // Last: it stops and joins before the rest goes.
    std::jthread m_worker;
};

} // namespace Parvix
