/*
 * Keeps a pixel selection as one span list per row, each list stored as a count followed by its
 * spans in a single raw block that a custom deleter frees. The mask owns a table of such blocks;
 * reset, copyFrom and intersect build a separate mask and move it in, or clear themselves on
 * failure. A builder collects the spans of one row in a vector that grows in steps of 256, and
 * detach copies them into a new block. intersect runs each row pair through one builder and turns
 * its thrown allocation failures back into a status.
 */
#include "image/scene/PXIRowSpanMask.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace Parvix {

namespace {

// The spans follow the count in the same block.
constexpr std::size_t kSpansOffset = (sizeof(PXIRowSpans) + alignof(PXColumnSpan) - 1) /
                                     alignof(PXColumnSpan) * alignof(PXColumnSpan);

// The block comes from plain operator new, which only guarantees the default new alignment, so the
// header's alignment must fit within it. kSpansOffset rounds the header size up to the span
// alignment: with a 4-byte header and 4-byte alignment it is (4 + 3) / 4 * 4 = 4.
static_assert(alignof(PXIRowSpans) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

} // namespace

// The object was placement-constructed in raw storage, so it is destroyed explicitly and the
// storage is returned with the plain operator delete that matches create.
void PXIRowSpans::Deleter::operator()(PXIRowSpans* rows) const noexcept {
    rows->~PXIRowSpans();
    ::operator delete(static_cast<void*>(rows));
}

// The count is stored as uint32, so longer inputs are refused. For 3 spans of 8 bytes the block is
// kSpansOffset + 24 bytes; the spans are copied in before the header is constructed at the block's
// start.
PXIRowSpans::Ptr PXIRowSpans::create(std::span<const PXColumnSpan> spans) noexcept {
    if (spans.size() > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    const std::size_t bytes = kSpansOffset + spans.size() * sizeof(PXColumnSpan);
    auto* raw = static_cast<std::byte*>(::operator new(bytes, std::nothrow));
    if (raw == nullptr)
        return nullptr;
    std::uninitialized_copy(spans.begin(), spans.end(),
                            reinterpret_cast<PXColumnSpan*>(raw + kSpansOffset));
    return Ptr(new (raw) PXIRowSpans(static_cast<std::uint32_t>(spans.size())));
}

// The spans were created in raw storage through another pointer, so the address derived from this
// goes through launder.
const PXColumnSpan* PXIRowSpans::begin() const {
    return std::launder(reinterpret_cast<const PXColumnSpan*>(
        reinterpret_cast<const std::byte*>(this) + kSpansOffset));
}

// With spans {2,5} and {9,12}, x = 6 skips {2,5} because 5 < 6 and returns {9,12}; x = 13 returns
// end().
const PXColumnSpan* PXIRowSpans::firstSpanFrom(std::int32_t x) const {
    const PXColumnSpan* span = begin();
    while (span != end() && span->last < x)
        ++span;
    return span;
}

// Swapping with an empty vector also releases the table's capacity, which clear() would keep; each
// row block is freed by its pointer.
void PXIRowSpanMask::clear() {
    std::vector<PXIRowSpans::Ptr>().swap(m_rows);
}

int PXIRowSpanMask::reset(std::uint32_t rowCount) {
    clear();
    // New entries are null, so every row starts empty.
    const int status = statusOfVoid([&] { m_rows.resize(rowCount); });
    if (status != Status::Ok)
        clear();
    return status;
}

int PXIRowSpanMask::copyFrom(const PXIRowSpanMask& other) {
    // Built apart and swapped in, so that a mask copied onto itself keeps its rows.
    PXIRowSpanMask copy;
    const int status = copy.reset(other.rowCount());
    if (status != Status::Ok) {
        clear();
        return status;
    }
    for (std::uint32_t i = 0; i < other.rowCount(); ++i) {
        const PXIRowSpans* source = other.m_rows[i].get();
        if (source == nullptr)
            continue;
        // A list without spans is copied as it is: it stays a row that selects nothing.
        copy.m_rows[i] = source->copy();
        // The partial copy is still moved in, so rows before i keep their copies and the later
        // rows stay empty.
        if (copy.m_rows[i] == nullptr) {
            *this = std::move(copy);
            return Status::NoMemory;
        }
    }
    *this = std::move(copy);
    return Status::Ok;
}

const PXIRowSpans* PXIRowSpanMask::row(std::uint32_t index) const {
    return index < m_rows.size() ? m_rows[index].get() : nullptr;
}

void PXIRowSpanMask::setRow(std::uint32_t index, PXIRowSpans::Ptr rows) {
    if (index >= m_rows.size())
        return;
    if (rows != nullptr && rows->count() == 0)
        rows.reset();
    m_rows[index] = std::move(rows);
}

int PXIRowSpanMask::intersect(const PXIRowSpanMask& a, const PXIRowSpanMask& b) {
    PXIRowSpanMask result;
    // With a holding 5 rows and b holding 3, the result has 5 rows; only rows 0 to 2 are computed,
    // and rows 3 and 4 stay empty.
    int status = result.reset(std::max(a.rowCount(), b.rowCount()));
    const std::uint32_t common = std::min(a.rowCount(), b.rowCount());
    if (status == Status::Ok && common > 0) {
        // The builder throws when it cannot grow; that is answered like a row that cannot be
        // copied, since a row left empty would silently drop pixels from the selection.
        status = statusOf([&] {
            PXIRowSpanBuilder builder;
            for (std::uint32_t i = 0; i < common; ++i) {
                const PXIRowSpans* rowA = a.m_rows[i].get();
                const PXIRowSpans* rowB = b.m_rows[i].get();
                if (rowA == nullptr || rowB == nullptr || rowA->count() == 0 || rowB->count() == 0)
                    continue;
                builder.clear();
                builder.appendIntersection(*rowA, *rowB);
                // When nothing overlaps the row stays null. Past this check detach can only return
                // null for lack of memory.
                if (builder.count() == 0)
                    continue;
                PXIRowSpans::Ptr row = builder.detach();
                if (row == nullptr)
                    return Status::NoMemory;
                result.setRow(i, std::move(row));
            }
            return Status::Ok;
        });
    }
    if (status != Status::Ok) {
        clear();
        return status;
    }
    *this = std::move(result);
    return Status::Ok;
}

PXIRowSpanBuilder::PXIRowSpanBuilder() {
    reserve(kGrowthStep);
}

void PXIRowSpanBuilder::reserve(std::size_t n) {
    if (n <= m_spans.capacity())
        return;
    // The capacity is rounded up to whole growth steps: n = 300 gives 2 steps, so 512 spans. The
    // max_size test keeps steps * kGrowthStep from overflowing.
    const std::size_t steps = n / kGrowthStep + (n % kGrowthStep != 0 ? 1 : 0);
    int status = Status::NoMemory;
    if (steps <= m_spans.max_size() / kGrowthStep)
        status = statusOfVoid([&] { m_spans.reserve(steps * kGrowthStep); });
    if (status != Status::Ok) {
        // A builder that could not grow keeps no block.
        std::vector<PXColumnSpan>().swap(m_spans);
        throw PXUtilException(status);
    }
}

void PXIRowSpanBuilder::append(PXColumnSpan span) {
    // Reserving first makes every growth follow the 256-step rule and the throwing path, not the
    // vector's own growth.
    reserve(m_spans.size() + 1);
    m_spans.push_back(span);
}

// A two-pointer merge of sorted lists. With a = {0,10} and b = {2,4},{8,15}: {2,4} is appended and
// b advances; then {8,10} is appended and a is used up. The output is sorted and free of overlaps
// because both inputs are.
void PXIRowSpanBuilder::appendIntersection(const PXIRowSpans& a, const PXIRowSpans& b) {
    const PXColumnSpan* spanA = a.begin();
    const PXColumnSpan* spanB = b.begin();
    while (spanA != a.end() && spanB != b.end()) {
        const std::int32_t start = std::max(spanA->first, spanB->first);
        const std::int32_t end = std::min(spanA->last, spanB->last);
        if (end >= start)
            append(start, end);
        // Whichever span ends here is used up; both are when they end together.
        const bool endsA = end == spanA->last;
        const bool endsB = end == spanB->last;
        if (endsA)
            ++spanA;
        if (endsB)
            ++spanB;
    }
}

PXIRowSpans::Ptr PXIRowSpanBuilder::detach() const {
    if (m_spans.empty())
        return nullptr;
    return PXIRowSpans::create(m_spans);
}

} // namespace Parvix
