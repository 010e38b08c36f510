#pragma once

#include <cstdint>
#include <memory>

namespace Parvix::jp2kit {

// The bytes the kit reads: supplied by its user, sequential and seekable. Positions are absolute
// from the start of the data.
class CompressedSource {
public:
    static constexpr int kSequential = 1;
    static constexpr int kSeekable = 2;

    virtual ~CompressedSource() = default;
    virtual int capabilities() const = 0;
    // The number of bytes read; fewer than asked at the end or on a failure.
    virtual int read(std::uint8_t* buffer, int count) = 0;
    virtual bool seek(std::int64_t offset) = 0;
    virtual std::int64_t getPos() = 0;
    virtual bool close() = 0;
    // The total length when the source knows it, else -1: boxes passing it are refused.
    virtual std::int64_t size() { return -1; }
    // For data that changes while it is read (a streaming cache): a source over the data as it
    // is now, with a position of its own, which one decode reads from start to end. Null: read
    // this source itself.
    virtual std::shared_ptr<CompressedSource> snapshot() { return nullptr; }
};

// The bytes the kit writes.
class CompressedTarget {
public:
    virtual ~CompressedTarget() = default;
    virtual bool write(const std::uint8_t* buffer, int count) = 0;
    // Moves back by `backtrack` bytes to write over them; endRewrite returns to where it was.
    virtual bool startRewrite(std::int64_t backtrack) = 0;
    virtual bool endRewrite() = 0;
    virtual bool close() = 0;
};

// One contiguous piece of a source: a box's contents, or a fragment of a codestream. A length of
// -1 runs to the end of the source.
struct ByteSegment {
    std::int64_t offset = 0;
    std::int64_t length = -1;
};

} // namespace Parvix::jp2kit
