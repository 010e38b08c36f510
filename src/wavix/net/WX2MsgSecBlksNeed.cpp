/*
 * Reads and writes a list of needed block indices, with an index value before it. Both the index
 * and the list use a width code of 1, 2 or 3 for 1, 2 or 4 bytes. On the wire the list is stored
 * as first/last pairs of consecutive runs, which readSection expands and writeBody rebuilds with
 * runsOf. cutToFit shortens the list until the whole section fits a byte limit, measuring each
 * candidate with sectionSize.
 */
#include "wavix/net/WX2MsgSecBlksNeed.h"

#include "core/PXStatus.h"

#include <algorithm>

namespace Parvix {

namespace {

constexpr std::uint8_t kWidth8 = 1;
constexpr std::uint8_t kWidth16 = 2;
constexpr std::uint8_t kWidth32 = 3;

// Chooses the smallest width that holds the value; for example, 300 needs 16 bits.
std::uint8_t widthFor(std::uint32_t largest) {
    if (largest <= 0xFF)
        return kWidth8;
    return largest <= 0xFFFF ? kWidth16 : kWidth32;
}

std::uint32_t byteSizeOf(std::uint8_t width) {
    return width == kWidth8 ? 1 : width == kWidth16 ? 2 : 4;
}

bool writeValue(PXBigEndianStream& out, std::uint8_t width, std::uint32_t value) {
    switch (width) {
    case kWidth8:
        return out.writeU8(std::uint8_t(value));
    case kWidth16:
        return out.writeU16(std::uint16_t(value));
    default:
        return out.writeU32(value);
    }
}

// The value is widened to 32 bits whatever the width read.
bool readValue(WvxletInput& in, std::uint8_t width, std::uint32_t& value) {
    if (width == kWidth8) {
        std::uint8_t small = 0;
        const bool read = in.readU8(small);
        value = small;
        return read;
    }
    if (width == kWidth16) {
        std::uint16_t medium = 0;
        const bool read = in.readU16(medium);
        value = medium;
        return read;
    }
    return in.readU32(value);
}

bool validWidth(std::uint8_t width) {
    return width == kWidth8 || width == kWidth16 || width == kWidth32;
}

// The ascending list as first and last values of its runs of consecutive indices.
std::vector<std::uint32_t> runsOf(const std::vector<std::uint32_t>& list) {
    std::vector<std::uint32_t> runs;
    for (std::size_t i = 0; i < list.size();) {
        std::size_t last = i;
        // The UINT32_MAX check keeps list[last] + 1 from wrapping to 0 and joining a following 0
        // to the run. Example: [3,4,5,9] gives [3,5,9,9].
        while (last + 1 < list.size() && list[last] != UINT32_MAX &&
               list[last + 1] == list[last] + 1)
            ++last;
        runs.push_back(list[i]);
        runs.push_back(list[last]);
        i = last + 1;
    }
    return runs;
}

} // namespace

int WX2MsgSecBlksNeed::readSection(WvxletInput& in) {
    std::uint8_t indexWidth = 0;
    std::uint8_t listWidth = 0;
    std::uint32_t count = 0;
    if (!in.readU8(indexWidth))
        return Status::WvxletPackageUnreadable;
    // An index of an unknown width is not there at all.
    if (validWidth(indexWidth) && !readValue(in, indexWidth, index))
        return Status::WvxletPackageUnreadable;
    // count is the number of run values, so it must be even. holds checks that the input still has
    // count values of the list width before the vector is sized from count.
    if (!in.readU8(listWidth) || !validWidth(listWidth) || !in.readU32(count) || count % 2 != 0 ||
        !in.holds(count, byteSizeOf(listWidth)))
        return Status::WvxletPackageUnreadable;
    std::vector<std::uint32_t> runs(count);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; i += 2) {
        if (!readValue(in, listWidth, runs[i]) || !readValue(in, listWidth, runs[i + 1]) ||
            runs[i] > runs[i + 1])
            return Status::WvxletPackageUnreadable;
        // Each run adds last - first + 1 indices. The total is capped before any expansion, so a
        // run like 0 to UINT32_MAX is refused and not allocated.
        total += std::uint64_t(runs[i + 1]) - runs[i] + 1;
        if (total > kWX2MaxNeededIndices)
            return Status::WvxletPackageUnreadable;
    }
    // The list is replaced only after every run has been checked, so a failed read leaves the old
    // list.
    list.clear();
    list.reserve(total);
    for (std::uint32_t i = 0; i < count; i += 2) {
        // The loop counter is 64-bit, so a run ending at UINT32_MAX still ends.
        for (std::uint64_t value = runs[i]; value <= runs[i + 1]; ++value)
            list.push_back(std::uint32_t(value));
    }
    return Status::Ok;
}

bool WX2MsgSecBlksNeed::cutToFit(std::int64_t bytes) {
    if (list.empty())
        return false;
    const std::vector<std::uint32_t> whole = list;
    // A longer head never takes fewer bytes: more runs, values no smaller.
    const auto fits = [&](std::size_t count) {
        list.assign(whole.begin(), whole.begin() + std::ptrdiff_t(count));
        const std::int64_t size = sectionSize();
        return size >= 0 && size <= bytes;
    };
    // When even one index does not fit, the whole list is put back and false is returned.
    if (!fits(1)) {
        list = whole;
        return false;
    }
    std::size_t low = 1;
    std::size_t high = whole.size();
    while (low < high) {
        // Rounding the midpoint up makes low = middle always progress. With 1 and 10 the first
        // probe is 6, then 8 or 3, and so on.
        const std::size_t middle = high - (high - low) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    // The last probe may have been a failing one, so the list is cut again to the longest head
    // that fit.
    list.assign(whole.begin(), whole.begin() + std::ptrdiff_t(low));
    return true;
}

bool WX2MsgSecBlksNeed::writeBody(PXBigEndianStream& out) const {
    const std::vector<std::uint32_t> runs = runsOf(list);
    if (runs.size() > UINT32_MAX)
        return false;
    const auto count = std::uint32_t(runs.size());
    // The list width is chosen from the larger of the last run end and the run count; for an
    // ascending list the last end is its largest value.
    const std::uint32_t largest = runs.empty() ? 0 : std::max(runs.back(), count);
    const std::uint8_t indexWidth = widthFor(index);
    const std::uint8_t listWidth = widthFor(largest);
    // For [3,4,5,9] with a small index the body is: width 1, the index, width 1, count 4 as four
    // bytes, then 03 05 09 09.
    if (!out.writeU8(indexWidth) || !writeValue(out, indexWidth, index) ||
        !out.writeU8(listWidth) || !out.writeU32(count))
        return false;
    for (const std::uint32_t value : runs) {
        if (!writeValue(out, listWidth, value))
            return false;
    }
    return true;
}

} // namespace Parvix
