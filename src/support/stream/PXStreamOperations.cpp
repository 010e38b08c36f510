/*
 * Helpers over PXIOStreamInf: closing and freeing a held stream, measuring a stream by seeking to
 * its end and back, cloning an open stream at its current position, and copying bytes between
 * streams in 64 KiB blocks. Both copy functions read through readBlock, which tells a short read
 * at the source's end apart from a failure. copyStreamBytes also writes through writeRetrying,
 * which retries a destination that reports EAGAIN or EINTR. Every copy starts at the source's
 * current position.
 */
#include "support/stream/PXStreamOperations.h"

#include "core/PXStatus.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace Parvix {

namespace {

// Each copy call holds one block of this size as a local array, so it uses 64 KiB of stack while
// it runs.
constexpr std::uint32_t kBlockSize = 65536;
// A destination that keeps asking to be tried again without taking a byte is given up on.
constexpr int kMaxStalledWrites = 100;

using Block = std::array<std::uint8_t, kBlockSize>;

// A stream that did less than asked yet reports no error must not read as a success.
int failureOf(int error) {
    return error != Status::Ok ? error : Status::Failure;
}

// Reads up to `wanted` bytes; a short read before the end is the source's failure.
int readBlock(PXIOStreamInf& source, Block& block, std::uint32_t wanted, std::uint32_t& got) {
    got = source.read(block.data(), wanted);
    // A short read counts as success only when the source reports its end; on failure `got` still
    // holds the bytes read, but both callers return the error without writing them.
    if (got < wanted && !source.atEnd())
        return failureOf(source.lastError());
    return Status::Ok;
}

int writeRetrying(PXIOStreamInf& destination, const std::uint8_t* data, std::uint32_t count) {
    std::uint32_t done = destination.write(data, count);
    // Counts writes in a row that took nothing; any progress resets it, so a destination that
    // keeps taking a few bytes at a time is never given up on, while one that returns 0 a hundred
    // times in a row is.
    int stalled = 0;
    while (done < count) {
        const int error = destination.lastError();
        // Only EAGAIN and EINTR count as temporary; any other error, Status::Ok included, ends the
        // write through failureOf.
        if ((error != EAGAIN && error != EINTR) || stalled == kMaxStalledWrites)
            return failureOf(error);
        const std::uint32_t moved = destination.write(data + done, count - done);
        stalled = moved == 0 ? stalled + 1 : 0;
        done += moved;
    }
    return Status::Ok;
}

} // namespace

int closeAndDeleteStream(std::unique_ptr<PXIOStreamInf>& holder) {
    if (!holder)
        return Status::Ok;
    // The holder is emptied even when close fails, so the caller has no stream left either way and
    // only gets the status.
    const int status = holder->close();
    holder.reset();
    return status;
}

std::int64_t streamSize(PXIOStreamInf& stream) {
    const std::int64_t position = stream.tell();
    // A stream that cannot tell its position is not measured, since there would be nowhere to seek
    // back to.
    if (position < 0 || stream.seek(0, PXSeekEnd) != Status::Ok)
        return -1;
    const std::int64_t size = stream.tell();
    // When the seek back fails the stream is left at its end and -1 is returned even though the
    // size was found.
    if (stream.seek(position, PXSeekBegin) != Status::Ok)
        return -1;
    return size < 0 ? -1 : size;
}

std::unique_ptr<PXIOStreamInf> cloneAtPosition(PXIOStreamInf& stream) {
    if (!stream.isOpened())
        return stream.clone();
    const std::int64_t position = stream.tell();
    if (position < 0)
        return nullptr;
    auto copy = stream.clone();
    // The clone is opened and moved to the same offset; when any step fails, the clone is freed as
    // `copy` goes out of scope.
    if (!copy || copy->open() != Status::Ok || copy->seek(position, PXSeekBegin) != Status::Ok)
        return nullptr;
    return copy;
}

int copyWholeStream(PXIOStreamInf& destination, PXIOStreamInf& source) {
    Block block;
    for (;;) {
        std::uint32_t got = 0;
        if (const int status = readBlock(source, block, kBlockSize, got))
            return status;
        if (got == 0)
            return Status::Ok;
        // Unlike copyStreamBytes, a short write here fails at once without retrying.
        if (destination.write(block.data(), got) < got)
            return Status::Failure;
    }
}

int copyStreamBytes(PXIOStreamInf& destination, PXIOStreamInf& source, std::int64_t count) {
    Block block;
    std::int64_t copied = 0;
    while (copied < count) {
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::int64_t>(kBlockSize, count - copied));
        std::uint32_t got = 0;
        if (const int status = readBlock(source, block, wanted, got))
            return status;
        // Reached when the source is at its end, so the copy succeeds with fewer than `count`
        // bytes.
        if (got == 0)
            return Status::Ok;
        if (const int status = writeRetrying(destination, block.data(), got))
            return status;
        copied += got;
    }
    return Status::Ok;
}

} // namespace Parvix
