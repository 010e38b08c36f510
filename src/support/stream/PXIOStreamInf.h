#pragma once

#include <cstdint>
#include <limits>
#include <memory>

namespace Parvix {

// Seek origins. 0 and 1 are not origins.
inline constexpr int PXSeekBegin = 2;
inline constexpr int PXSeekCurrent = 3;
inline constexpr int PXSeekEnd = 4;

// The one abstract byte stream every reader and writer takes. A stream is set up, opened, used
// and closed; whoever creates it owns it and deletes it through the virtual destructor. Readers
// never delete a stream they are given.
class PXIOStreamInf {
public:
    PXIOStreamInf() = default;
    PXIOStreamInf(const PXIOStreamInf&) = delete;
    PXIOStreamInf& operator=(const PXIOStreamInf&) = delete;
    virtual ~PXIOStreamInf() = default;

    virtual bool atEnd() = 0;
    virtual bool isOpened() = 0;
    [[nodiscard]] virtual int open() = 0;
    virtual int close() = 0;
    // Answer the number of bytes moved; fewer than asked means the end or a failure
    // (atEnd and lastError tell which); 0 when the stream is not open.
    virtual std::uint32_t read(void* buffer, std::uint32_t count) = 0;
    virtual std::uint32_t write(const void* buffer, std::uint32_t count) = 0;
    // 0 or a status; a failed seek does not move the position.
    [[nodiscard]] virtual int seek(std::int64_t offset, int origin) = 0;
    // count bytes from `position` on, answered as read answers. Readers that jump about a large
    // source use it instead of seek and read, so a stream that can read at a place without
    // being moved there overrides it; this one seeks and reads, and leaves the position after
    // the bytes read (or wherever a failed seek left it).
    virtual std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t count) {
        if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
            seek(std::int64_t(position), PXSeekBegin) != 0)
            return 0;
        return read(buffer, count);
    }
    // The position, or -1 when there is none.
    virtual std::int64_t tell() = 0;
    // A new, unopened stream over the same source with its own position, or null.
    virtual std::unique_ptr<PXIOStreamInf> clone() = 0;
    // Meaningful only right after an operation that did less than asked.
    virtual int lastError() = 0;
    // A text naming the stream, owned by the stream; may be null.
    virtual const char* uri() = 0;
};

} // namespace Parvix
