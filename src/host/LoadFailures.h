#pragma once

#include "viewer/view/PXIViewerProgressListener.h"

#include <atomic>
#include <functional>
#include <utility>

namespace Parvix::host {

// What the viewer's tile loads and downloads told of their failures: the first failing status,
// whether it was a download's, and how many failed. A load the viewer stopped (its cache shut
// down) is no failure: the cache answers such a load with 0, so only reads that really failed
// are counted. (The controller tells none of the locked parts of an image opened without its
// password: the open told of them.)
class LoadFailures final : public PXIViewerProgressListener {
public:
    // `first` is called, on the worker thread that saw it, for the first failure only.
    explicit LoadFailures(std::function<void(int status, bool download)> first)
        : m_first(std::move(first)) {}

    void loadingActive(bool) override {}
    void downloadingActive(bool) override {}
    void loadFailed(int status) override;
    // A download that fails (the server refuses it, or stopped answering) leaves its tiles at the
    // quality already there, for good: a person is told, as of a tile that could not be read.
    void downloadFailed(int status) override;

    // 0 while nothing failed.
    int firstStatus() const { return m_status.load(); }
    bool firstWasDownload() const { return m_download.load(); }
    int count() const { return m_count.load(); }

private:
    void failed(int status, bool download);

    const std::function<void(int, bool)> m_first;
    std::atomic<int> m_status{0};
    std::atomic<bool> m_download{false};
    std::atomic<int> m_count{0};
};

} // namespace Parvix::host
