#pragma once

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// A window [start, end) of a parent stream shown as a stream of its own: position 0 is the
// parent's offset start, and positions start..end of the parent can be sought. It reads the
// parent's position before every transfer, so nobody else may move the parent while it is used.
//
// A window may claim more than its parent holds (a length read from a damaged container). When
// the parent can tell its size, opening clips the window to it, so that the sub-stream's size and
// every read answer only bytes that exist; writes may still extend the parent up to the window's
// claimed end. A parent of unknown size keeps the window as claimed.
//
// Only a sub-stream that owns its parent closes it (at close, set-up and destruction). Clones
// share the parent without owning it; a clone of an owning sub-stream keeps the parent alive,
// so it stays safe to use (reopening the parent) after the owner has gone.
class PXIOSubStream : public PXIOStreamInf {
public:
    PXIOSubStream() = default;
    ~PXIOSubStream() override;

    // Both drop a previous parent first and answer Status::Failure, with the window stored all the
    // same, when end < start or start < 0; nothing can then be read.
    //
    // A window of a parent that the caller keeps owning and must keep alive:
    [[nodiscard]] int setUp(PXIOStreamInf& parent, std::int64_t start, std::int64_t end);
    // A window of a parent that the sub-stream takes over (Status::StreamArgument for a null
    // parent):
    [[nodiscard]] int setUp(std::unique_ptr<PXIOStreamInf> parent, std::int64_t start,
                            std::int64_t end);

    bool atEnd() override { return m_atEnd; }
    bool isOpened() override;
    // Opens the parent when it is closed, clips the window to the parent's size and seeks the
    // parent to start; their statuses are passed on. Status::StreamState without a parent.
    [[nodiscard]] int open() override;
    int close() override;
    // Reads stop at the window's end or the parent's, and then set atEnd; a parent that fails
    // before its end leaves atEnd clear. Writes stop at the claimed window end without setting
    // atEnd.
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    // Status::StreamState when not open, Status::Failure for a bad origin, Status::StreamArgument
    // for a target outside the window as far as the parent holds it; otherwise the parent's seek
    // status. The end origin counts from the clipped end.
    [[nodiscard]] int seek(std::int64_t offset, int origin) override;
    std::int64_t tell() override;
    // A sub-stream over the same parent and window, not owning it and not opened; null for a
    // window that setUp refuses.
    std::unique_ptr<PXIOStreamInf> clone() override;
    // After a transfer that did less than asked: the parent's own error when the parent failed
    // (Status::Failure when it reports none), else Status::Failure.
    int lastError() override { return m_lastError; }
    const char* uri() override { return "px_substream:"; }

private:
    int setWindow(std::int64_t start, std::int64_t end);
    void dropParent();
    // The parent's position, or -1.
    std::int64_t parentPosition();
    // Bytes of a transfer of `count` from the parent position p that fit the window.
    std::uint32_t fitting(std::int64_t p, std::int64_t end, std::uint32_t count) const;
    // The end the parent is known to hold, clipped to the window; the window's end when unknown.
    void clipToParent();

    PXIOStreamInf* m_parent = nullptr;
    // Holds an owned parent, shared with the clones so that none is left with a dangling one.
    std::shared_ptr<PXIOStreamInf> m_sharedParent;
    bool m_ownsParent = false;
    std::int64_t m_start = 0;
    std::int64_t m_end = 0;
    // Parent offset just past the bytes the parent holds in the window: m_start..m_end.
    std::int64_t m_held = 0;
    bool m_atEnd = false;
    int m_lastError = Status::Failure;
    bool m_open = false;
};

} // namespace Parvix
