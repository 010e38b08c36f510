/*
 * Keeps one plane record's bytes either in its own buffer (m_owned) or as a pointer into someone
 * else's, with m_data pointing at whichever is in use. copyFrom duplicates the bytes into a new
 * owned buffer, and takeFrom moves the buffer across. The two set overloads pair setData with
 * setHeader, so the pointer and the flags change together. setData on its own leaves the flags
 * alone, so a caller that uses it directly sets kOwns itself.
 */
#include "wavix/wx3/WX3PlaneRecord.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <algorithm>
#include <utility>

namespace Parvix {

void WX3PlaneRecord::clear() {
    m_owned.reset();
    m_data = nullptr;
}

int WX3PlaneRecord::copyFrom(const WX3PlaneRecord& other) {
    if (&other == this)
        return Status::Ok;
    // The copy is built in a local first, so a failed allocation returns WX3NoMemory before any
    // member of this record changes.
    std::unique_ptr<std::uint8_t[]> copy;
    // A null source pointer or a length of 0 leaves copy empty: the record ends with no data, yet
    // it still takes the other's length and gets kOwns.
    if (other.length > 0 && other.m_data != nullptr) {
        const int status = statusOfVoid(
            [&] { copy = std::make_unique_for_overwrite<std::uint8_t[]>(other.length); },
            Status::WX3NoMemory);
        if (status != Status::Ok)
            return status;
        std::copy_n(other.m_data, other.length, copy.get());
    }
    m_owned = std::move(copy);
    m_data = m_owned.get();
    length = other.length;
    keyIndex = other.keyIndex;
    distortionValue = other.distortionValue;
    // kOwns is added because the bytes now belong to this record, even when the other only
    // borrowed them.
    flags = std::uint8_t(other.flags | kOwns);
    return Status::Ok;
}

void WX3PlaneRecord::takeFrom(WX3PlaneRecord& other) {
    if (&other == this)
        return;
    // m_data is taken from other, not from m_owned, so a borrowed pointer carries over as well as
    // an owned one.
    m_owned = std::move(other.m_owned);
    m_data = other.m_data;
    length = other.length;
    keyIndex = other.keyIndex;
    distortionValue = other.distortionValue;
    flags = other.flags;
    other.flags = std::uint8_t(other.flags & ~kOwns);
    // No owned buffer but a non-null pointer means the other borrowed its bytes, so kOwns is
    // cleared even if the other's flags had it set.
    if (m_owned == nullptr && m_data != nullptr)
        flags = std::uint8_t(flags & ~kOwns);
}

void WX3PlaneRecord::set(std::unique_ptr<std::uint8_t[]> owned, std::uint32_t len,
                         std::uint16_t distortion, bool raw) {
    // Owned data with length 0 is passed on as null, which frees the buffer at once; for example,
    // a 16-byte buffer with len 0 ends with data() null and kPresent clear.
    const bool hasData = owned != nullptr && len > 0;
    setData(hasData ? std::move(owned) : nullptr);
    setHeader(hasData, len, distortion, raw, true);
}

void WX3PlaneRecord::set(const std::uint8_t* borrowed, std::uint32_t len, std::uint16_t distortion,
                         bool raw) {
    setData(borrowed);
    // The borrowed pointer is kept even when len is 0, but kPresent is set only for a non-null
    // pointer with len > 0.
    setHeader(borrowed != nullptr && len > 0, len, distortion, raw, false);
}

void WX3PlaneRecord::setData(std::unique_ptr<std::uint8_t[]> owned) {
    m_owned = std::move(owned);
    m_data = m_owned.get();
}

void WX3PlaneRecord::setData(const std::uint8_t* borrowed) {
    // Any earlier owned buffer is freed before the new pointer is borrowed.
    m_owned.reset();
    m_data = borrowed;
}

void WX3PlaneRecord::setHeader(bool hasData, std::uint32_t len, std::uint16_t distortion, bool raw,
                               bool owns) {
    length = len;
    distortionValue = distortion;
    // Bits outside these four are kept as they were, and kHeaderKnown is set on every call.
    std::uint8_t f = std::uint8_t(flags | kHeaderKnown);
    f = hasData ? std::uint8_t(f | kPresent) : std::uint8_t(f & ~kPresent);
    f = owns ? std::uint8_t(f | kOwns) : std::uint8_t(f & ~kOwns);
    f = raw ? std::uint8_t(f | kRaw) : std::uint8_t(f & ~kRaw);
    flags = f;
}

} // namespace Parvix
