#pragma once

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"

namespace Parvix {

// Stores nothing and only counts: reads and writes of n bytes move the position by n without
// touching the buffer. Lets a writer learn the size of what it would write.
class PXIONullStream : public PXIOStreamInf {
public:
    PXIONullStream() = default;

    bool atEnd() override { return false; }
    bool isOpened() override { return m_open; }
    [[nodiscard]] int open() override;
    int close() override;
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    // Status::Failure when closed, for the origin "end" and other origins, and for a target that
    // would be negative or beyond the 64-bit range.
    [[nodiscard]] int seek(std::int64_t offset, int origin) override;
    // The position, also while closed; it survives close and open.
    std::int64_t tell() override { return m_position; }
    // A new closed null stream at position 0.
    std::unique_ptr<PXIOStreamInf> clone() override;
    int lastError() override { return Status::Ok; }
    const char* uri() override { return "null://null"; }

private:
    std::uint32_t count(std::uint32_t bytes);

    std::int64_t m_position = 0;
    bool m_open = false;
};

// The null stream shared by every user on the calling thread: built closed at position 0 on the
// thread's first use and destroyed when the thread ends. Users on one thread share its position,
// which is never reset. Each thread has its own, so that workers which count what they would
// write neither race on one position nor see each other's bytes; a reference must therefore not
// be handed to another thread.
PXIONullStream& sharedNullStream();

} // namespace Parvix
