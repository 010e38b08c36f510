#pragma once

namespace Parvix {

// Told by a threaded viewer when tile loads and downloads start and stop running, and of their
// failures. Every call comes on a pool worker thread.
class PXIViewerProgressListener {
public:
    // True when the first of a run of tile loads starts, false when the last one ends.
    virtual void loadingActive(bool active) = 0;
    virtual void downloadingActive(bool active) = 0;
    // A tile read failed; a load stopped because its cache shut down is not told.
    virtual void loadFailed(int status) = 0;
    virtual void downloadFailed(int status) = 0;

protected:
    PXIViewerProgressListener() = default;
    PXIViewerProgressListener(const PXIViewerProgressListener&) = default;
    PXIViewerProgressListener& operator=(const PXIViewerProgressListener&) = default;
    // Never deleted through this interface.
    ~PXIViewerProgressListener() = default;
};

} // namespace Parvix
