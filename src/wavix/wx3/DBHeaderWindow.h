#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// The stream a packet walk reads its headers through. Told to, it reads the stream below ahead of
// what is asked, a window of bytes at a time, so that headers packed closely cost one read of the
// stream below per window instead of several reads and a seek each; else it reads just what is
// asked, so that a walk over large packets reads their headers only. Reading only; the stream
// below stays open and unchanged while the window reads it, and is moved only by reads, so its
// position means nothing until handPosition() gives it the window's.
class DBHeaderWindow final : public PXIOStreamInf {
public:
    // At the position of `below`; -1 leaves the window without one (tell answers -1).
    explicit DBHeaderWindow(PXIOStreamInf& below);

    // Seeks the stream below to the window's position; its status.
    [[nodiscard]] int handPosition();
    // Whether reads go ahead of what is asked, never past `limit` when they do.
    void setReadAhead(bool ahead, std::uint64_t limit);

    bool atEnd() override { return m_atEnd; }
    bool isOpened() override { return m_below.isOpened(); }
    [[nodiscard]] int open() override { return m_below.isOpened() ? 0 : m_below.open(); }
    int close() override { return 0; }
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }
    [[nodiscard]] int seek(std::int64_t offset, int origin) override;
    std::int64_t tell() override { return m_position; }
    std::unique_ptr<PXIOStreamInf> clone() override { return nullptr; }
    int lastError() override { return m_lastError; }
    const char* uri() override { return m_below.uri(); }

private:
    // Reads the window at the position, at least `count` bytes; false when the stream below has
    // no byte there.
    bool refill(std::uint32_t count);

    PXIOStreamInf& m_below;
    std::int64_t m_position;
    // The window: the bytes of the stream below from m_start on.
    std::int64_t m_start = 0;
    std::vector<std::uint8_t> m_bytes;
    bool m_ahead = false;
    std::uint64_t m_limit = 0;
    bool m_atEnd = false;
    int m_lastError = 0;
};

} // namespace Parvix
