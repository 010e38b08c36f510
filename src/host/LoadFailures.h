#pragma once

#include "viewer/view/PXIViewerProgressListener.h"

#include <atomic>
#include <functional>
#include <utility>

namespace Parvix::host {

// What the viewer's tile loads told of their failures: the first failing status and how many
// loads failed. A load the viewer stopped (its cache shut down) is no failure: the cache answers
// such a load with 0, so only reads that really failed are counted.
class LoadFailures final : public PXIViewerProgressListener {
public:
    // `first` is called, on the worker thread that saw it, for the first failure only.
    explicit LoadFailures(std::function<void(int status)> first) : m_first(std::move(first)) {}

    void loadingActive(bool) override {}
    void downloadingActive(bool) override {}
    void loadFailed(int status) override;
    // A download that fails leaves its tiles at the quality already there; the loads that follow
    // say whether a tile could not be read.
    void downloadFailed(int) override {}

    // 0 while no load failed.
    int firstStatus() const { return m_status.load(); }
    int count() const { return m_count.load(); }

private:
    const std::function<void(int)> m_first;
    std::atomic<int> m_status{0};
    std::atomic<int> m_count{0};
};

} // namespace Parvix::host
