/*
 * Reads boxes of the JP2 family from a seekable source and writes boxes to a target.
 * InputBox::openAt parses the 8- or 16-byte header at a position, checks its length against the
 * container's end and the nesting depth, and serves the contents through a SegmentReader.
 * open(parent) descends into a super-box's single content segment, and openNext moves to the
 * position where the previous box ended. OutputBox gathers its contents in memory and, at close,
 * writes a header and then those contents to its parent's buffer or to the target. A sub-box must
 * therefore close before its parent does.
 */
#include "platform/jp2kit/Boxes.h"

#include <new>
#include <utility>

namespace Parvix::jp2kit {
namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

bool FamilySource::open(CompressedSource* source) {
    // Seeking is required because each box is reached by seeking to its offset.
    if (source == nullptr || (source->capabilities() & CompressedSource::kSeekable) == 0)
        return false;
    m_source = source;
    return true;
}

bool InputBox::open(FamilySource& family) {
    close();
    if (!family.exists())
        return false;
    m_family = &family;
    // A negative size leaves the end unknown, and openAt then lets a final box of length 0 run to
    // the end of the source.
    m_containerEnd = family.source()->size();
    m_depth = 0;
    return openAt(0);
}

bool InputBox::open(InputBox& parent) {
    close();
    // Only a parent whose contents are one contiguous segment can be descended into, so a box
    // opened by openOver over several fragments cannot.
    if (!parent.exists() || parent.contents().size() != 1)
        return false;
    m_family = parent.m_family;
    m_depth = parent.m_depth + 1;
    if (m_depth > kMaxDepth) {
        m_malformed = true;
        return false;
    }
    const ByteSegment& inside = parent.contents().front();
    // A parent that runs to the end (length -1) passes its own container's end on to its
    // sub-boxes.
    m_containerEnd = inside.length < 0 ? parent.m_containerEnd : inside.offset + inside.length;
    return openAt(inside.offset);
}

bool InputBox::openNext() {
    if (!m_open)
        return false;
    const std::int64_t next = m_boxEnd;
    m_open = false;
    m_reader = SegmentReader();
    // A box that runs to the end leaves -1 here, so nothing can follow it.
    if (next < 0)
        return false;
    return openAt(next);
}

void InputBox::openOver(FamilySource& family, std::uint32_t type,
                        std::vector<ByteSegment> contents) {
    close();
    m_family = &family;
    m_type = type;
    m_reader = SegmentReader(family.source(), std::move(contents));
    m_open = true;
}

bool InputBox::openAt(std::int64_t start) {
    m_open = false;
    m_malformed = false;
    CompressedSource* source = m_family->source();
    const std::int64_t end = m_containerEnd;
    // Starting at or past the container's end means there is no further box, which returns false
    // without marking the box malformed.
    if (end >= 0 && start >= end)
        return false;
    std::uint8_t header[16];
    if (!source->seek(start))
        return false;
    const int got = source->read(header, 8);
    // Reading nothing where the end is unknown is taken as the end of the file rather than as
    // damage.
    if (got == 0 && end < 0)
        return false;
    if (got < 8) {
        m_malformed = true;
        return false;
    }
    std::uint64_t length = bigEndian32(header);
    std::int64_t headerLength = 8;
    // A length of 1 means a 64-bit length follows the type in bytes 8 to 15, and that length
    // counts the whole 16-byte header.
    if (length == 1) {
        if (source->read(header + 8, 8) != 8) {
            m_malformed = true;
            return false;
        }
        length = std::uint64_t(bigEndian32(header + 8)) << 32 | bigEndian32(header + 12);
        headerLength = 16;
        if (length < 16) {
            m_malformed = true;
            return false;
        }
    } else if (length != 0 && length < 8) {
        m_malformed = true;
        return false;
    }
    // A box running to the end exists only as the last box of the file itself.
    if (length == 0 && m_depth > 0) {
        m_malformed = true;
        return false;
    }
    // With the end unknown, the room is capped at INT64_MAX - start, so start + length cannot
    // overflow. For example, start 100 and end 1100 give a room of 1000, and a length of 1200
    // marks the box malformed.
    const std::uint64_t room =
        end < 0 ? std::uint64_t(INT64_MAX) - std::uint64_t(start) : std::uint64_t(end - start);
    if (length > room) {
        m_malformed = true;
        return false;
    }
    m_type = bigEndian32(header + 4);
    ByteSegment contents{start + headerLength, -1};
    if (length != 0) {
        // For example, a length of 20 with an 8-byte header gives 12 content bytes, and the next
        // box starts at start + 20.
        contents.length = std::int64_t(length) - headerLength;
        m_boxEnd = start + std::int64_t(length);
    } else {
        m_boxEnd = -1;
        if (end >= 0)
            contents.length = end - contents.offset;
    }
    m_reader = SegmentReader(source, {contents});
    m_open = true;
    return true;
}

void InputBox::close() {
    m_open = false;
    m_malformed = false;
    m_reader = SegmentReader();
    m_boxEnd = -1;
}

bool InputBox::seek(std::int64_t position) {
    if (!m_open || position < 0)
        return false;
    m_reader.setPosition(position);
    return true;
}

int InputBox::read(std::uint8_t* buffer, int count) {
    if (!m_open)
        return 0;
    return m_reader.read(buffer, count);
}

bool InputBox::readU32(std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (read(bytes, 4) != 4)
        return false;
    value = bigEndian32(bytes);
    return true;
}

bool FamilyTarget::open(CompressedTarget* target) {
    // The pointer is stored even when it is null, so open(nullptr) clears the family and returns
    // false.
    m_target = target;
    return target != nullptr;
}

bool OutputBox::open(FamilyTarget& target, std::uint32_t type) {
    // An open box cannot be reopened, because that would drop the contents it has gathered.
    if (m_open || target.target() == nullptr)
        return false;
    m_target = &target;
    m_parent = nullptr;
    m_type = type;
    m_contents.clear();
    m_open = true;
    return true;
}

bool OutputBox::open(OutputBox& parent, std::uint32_t type) {
    // The parent must be open, because close writes this box into the parent's buffer.
    if (m_open || !parent.m_open)
        return false;
    m_target = nullptr;
    m_parent = &parent;
    m_type = type;
    m_contents.clear();
    m_open = true;
    return true;
}

bool OutputBox::write(const std::uint8_t* buffer, int count) {
    if (!m_open || count < 0)
        return false;
    try {
        m_contents.insert(m_contents.end(), buffer, buffer + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool OutputBox::writeU32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 8), std::uint8_t(value)};
    return write(bytes, 4);
}

bool OutputBox::close() {
    if (!m_open)
        return false;
    // The box is marked closed first, so it is closed even when a write below fails, and a second
    // close returns false.
    m_open = false;
    const std::uint64_t total = m_contents.size() + 8;
    std::vector<std::uint8_t> header;
    const auto put32 = [&header](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(std::uint8_t(v >> shift));
    };
    // Beyond 32 bits, the header grows by 8 bytes and the short length becomes 1. For example,
    // 0xFFFFFFF8 content bytes give a total of 0x100000000, and 0x100000008 is written in the
    // extended field.
    if (total > 0xFFFFFFFFu) {
        put32(1);
        put32(m_type);
        put32(std::uint32_t((total + 8) >> 32));
        put32(std::uint32_t(total + 8));
    } else {
        put32(std::uint32_t(total));
        put32(m_type);
    }
    // The contents are moved out and the member cleared, since a moved-from vector's contents are
    // unspecified. This lets the box be opened again empty.
    const std::vector<std::uint8_t> contents = std::move(m_contents);
    m_contents.clear();
    // A sub-box's bytes join the parent's buffer and reach the target only when the parent closes.
    if (m_parent != nullptr)
        return m_parent->write(header.data(), int(header.size())) &&
               m_parent->write(contents.data(), int(contents.size()));
    CompressedTarget* target = m_target->target();
    if (target == nullptr)
        return false;
    return target->write(header.data(), int(header.size())) &&
           target->write(contents.data(), int(contents.size()));
}

} // namespace Parvix::jp2kit
