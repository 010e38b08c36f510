#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// A window [start, end) of a parent stream shown as a stream of its own: position 0 is the
// parent's offset start, and positions start..end of the parent can be sought. It reads the
// parent's position before every transfer, so nobody else may move the parent while it is used.
//
// Only a sub-stream that owns its parent closes it (at close, set-up and destruction). Clones
// share the parent without owning it; a clone of an owning sub-stream keeps the parent alive,
// so it stays safe to use (reopening the parent) after the owner has gone.
class PXIOSubStream : public PXIOStreamInf {
public:
    PXIOSubStream() = default;
    ~PXIOSubStream() override;

    // Both drop a previous parent first and answer 1, with the window stored all the same, when
    // end < start or start < 0; nothing can then be read.
    // A window of a parent that the caller keeps owning and must keep alive:
    [[nodiscard]] int setUp(PXIOStreamInf& parent, std::int64_t start, std::int64_t end);
    // A window of a parent that the sub-stream takes over (145011 for a null parent):
    [[nodiscard]] int setUp(std::unique_ptr<PXIOStreamInf> parent, std::int64_t start,
                            std::int64_t end);

    bool atEnd() override { return m_atEnd; }
    bool isOpened() override;
    // Opens the parent when it is closed and seeks it to start; their statuses are passed on.
    // 145012 without a parent.
    [[nodiscard]] int open() override;
    int close() override;
    // Clipped at the window's end; a clipped read sets atEnd, a clipped write does not.
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    // 145012 when not open, 1 for a bad origin, 145011 for a target outside start..end;
    // otherwise the parent's seek status.
    [[nodiscard]] int seek(std::int64_t offset, int origin) override;
    std::int64_t tell() override;
    // A sub-stream over the same parent and window, not owning it and not opened; null for a
    // window that setUp refuses.
    std::unique_ptr<PXIOStreamInf> clone() override;
    int lastError() override { return 1; }
    const char* uri() override { return "px_substream:"; }

private:
    int setWindow(std::int64_t start, std::int64_t end);
    void dropParent();
    // The parent's position, or -1.
    std::int64_t parentPosition();
    // Bytes of a transfer of `count` from the parent position p that fit the window.
    std::uint32_t fitting(std::int64_t p, std::uint32_t count) const;

    PXIOStreamInf* m_parent = nullptr;
    // Holds an owned parent, shared with the clones so that none is left with a dangling one.
    std::shared_ptr<PXIOStreamInf> m_sharedParent;
    bool m_ownsParent = false;
    std::int64_t m_start = 0;
    std::int64_t m_end = 0;
    bool m_atEnd = false;
    bool m_open = false;
};

} // namespace Parvix
