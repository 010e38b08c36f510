#pragma once

namespace Parvix {

// Asked by stages and writers around every strip whether to stop: 0 goes on, any other value
// ends the read or write with that status.
class PXIInterruptDelegate {
public:
    virtual ~PXIInterruptDelegate() = default;
    [[nodiscard]] virtual int interruptStatus() = 0;
};

// Told how far a read or write has come (0.0 to 1.0); a non-zero answer ends it with that status.
class PXIProgressCallback {
public:
    virtual ~PXIProgressCallback() = default;
    [[nodiscard]] virtual int reportProgress(float fraction) = 0;
};

} // namespace Parvix
