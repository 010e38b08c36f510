#pragma once

#include "platform/jp2kit/CompressedIO.h"
#include "platform/jp2kit/SegmentReader.h"

#include <cstdint>
#include <vector>

namespace Parvix::jp2kit {

// A box type from its four characters.
constexpr std::uint32_t boxType(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The JP2 family of files (JP2, JPX) over a seekable source.
class FamilySource {
public:
    // False when the source cannot seek.
    bool open(CompressedSource* source);
    void close() { m_source = nullptr; }
    bool exists() const { return m_source != nullptr; }
    CompressedSource* source() const { return m_source; }

private:
    CompressedSource* m_source = nullptr;
};

// One box being read, at the top level of a family source or inside an open super-box. A box
// whose header cannot be right (a length of 2 to 7, an extended length below 16, a box passing
// its container's end, a length 0 anywhere but at the top level, or nesting deeper than
// kMaxDepth) is not opened and marks the box malformed; a container with no further box simply
// opens nothing.
class InputBox {
public:
    static constexpr int kMaxDepth = 32;

    // The first box at the top level.
    bool open(FamilySource& family);
    // The first sub-box of an open super-box.
    bool open(InputBox& parent);
    // Closes this box and opens the one after it in the same container.
    bool openNext();
    // A box of the given type whose contents are the given pieces of the family's source (a
    // codestream held in a fragment table).
    void openOver(FamilySource& family, std::uint32_t type, std::vector<ByteSegment> contents);
    void close();

    bool exists() const { return m_open; }
    bool malformed() const { return m_malformed; }
    std::uint32_t type() const { return m_type; }
    // The contents' length; -1 when the box runs to the end of the source.
    std::int64_t contentLength() const { return m_reader.length(); }
    std::int64_t getPos() const { return m_reader.position(); }
    bool seek(std::int64_t position);
    // Bytes of the contents read at the position; fewer at the box's end.
    int read(std::uint8_t* buffer, int count);
    // Exactly `count` bytes; false when the box ends before them.
    bool readAll(std::uint8_t* buffer, int count) { return read(buffer, count) == count; }
    // A big-endian 32-bit value.
    bool readU32(std::uint32_t& value);
    const std::vector<ByteSegment>& contents() const { return m_reader.segments(); }
    int depth() const { return m_depth; }
    FamilySource* family() const { return m_family; }

private:
    bool openAt(std::int64_t start);

    FamilySource* m_family = nullptr;
    // The container: [m_containerStart, m_containerEnd), the end -1 when unknown.
    std::int64_t m_containerEnd = -1;
    // Where the next box would start; -1 when this box runs to the end.
    std::int64_t m_boxEnd = -1;
    SegmentReader m_reader;
    std::uint32_t m_type = 0;
    int m_depth = 0;
    bool m_open = false;
    bool m_malformed = false;
};

// The JP2 family of files written to a target.
class FamilyTarget {
public:
    bool open(CompressedTarget* target);
    void close() { m_target = nullptr; }
    CompressedTarget* target() const { return m_target; }

private:
    CompressedTarget* m_target = nullptr;
};

// One box being written. Its contents are gathered and written with their header at close, to
// the parent box or at the top level of the target.
class OutputBox {
public:
    bool open(FamilyTarget& target, std::uint32_t type);
    bool open(OutputBox& parent, std::uint32_t type);
    bool write(const std::uint8_t* buffer, int count);
    bool writeU32(std::uint32_t value);
    // False when the box was not open or its bytes could not be written.
    bool close();
    bool exists() const { return m_open; }

private:
    FamilyTarget* m_target = nullptr;
    OutputBox* m_parent = nullptr;
    std::uint32_t m_type = 0;
    std::vector<std::uint8_t> m_contents;
    bool m_open = false;
};

} // namespace Parvix::jp2kit
