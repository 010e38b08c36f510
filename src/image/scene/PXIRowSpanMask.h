#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Parvix {

// One run of selected columns; first and last are both inclusive.
struct PXColumnSpan {
    std::int32_t first;
    std::int32_t last;

    bool operator==(const PXColumnSpan&) const = default;
};

// The selection of one row: its spans in increasing column order, never overlapping, held in a
// single block together with their count so that a mask costs one allocation per non-empty row.
// Columns may lie outside the buffer a mask is applied to; users clip spans to their own width.
class PXIRowSpans {
    struct Deleter {
        void operator()(PXIRowSpans* rows) const noexcept;
    };

public:
    using Ptr = std::unique_ptr<PXIRowSpans, Deleter>;

    // A new block holding a copy of the spans; null when it cannot be allocated.
    static Ptr create(std::span<const PXColumnSpan> spans) noexcept;

    PXIRowSpans(const PXIRowSpans&) = delete;
    PXIRowSpans& operator=(const PXIRowSpans&) = delete;

    std::uint32_t count() const { return m_count; }
    const PXColumnSpan* begin() const;
    const PXColumnSpan* end() const { return begin() + m_count; }
    std::span<const PXColumnSpan> spans() const { return {begin(), m_count}; }

    // The first span from the left whose last column is at least x, or end(). Rows hold few
    // spans, so this scans; callers start a row at column 0 to skip spans left of their buffer.
    const PXColumnSpan* firstSpanFrom(std::int32_t x) const;

    // A deep copy (count and spans); null when it cannot be allocated.
    Ptr copy() const noexcept { return create(spans()); }

private:
    explicit PXIRowSpans(std::uint32_t count) : m_count(count) {}
    ~PXIRowSpans() = default;

    std::uint32_t m_count;
};

// A selection of pixels as one span list per row, row 0 first. A null row is empty, and so is a
// row whose list holds no span. The mask owns every row it points to.
class PXIRowSpanMask {
public:
    PXIRowSpanMask() = default;
    PXIRowSpanMask(const PXIRowSpanMask&) = delete;
    PXIRowSpanMask& operator=(const PXIRowSpanMask&) = delete;
    PXIRowSpanMask(PXIRowSpanMask&&) noexcept = default;
    PXIRowSpanMask& operator=(PXIRowSpanMask&&) noexcept = default;
    ~PXIRowSpanMask() = default;

    // Frees every row and the row table; the mask then has no rows.
    void clear();
    // Clear, then n empty rows (0 leaves no table); Status::NoMemory when the table cannot be
    // had.
    [[nodiscard]] int reset(std::uint32_t rowCount);
    // A deep copy of another mask; Status::NoMemory when the table or a row cannot be had (the
    // rows copied before that one stay). Copying a mask onto itself leaves it as it was.
    [[nodiscard]] int copyFrom(const PXIRowSpanMask& other);
    // The row-by-row intersection of a and b, as many rows as the longer of the two.
    // Status::NoMemory when the table, the spans or a row's copy cannot be had; the mask is then
    // left without rows. Built apart, so this may be a or b.
    [[nodiscard]] int intersect(const PXIRowSpanMask& a, const PXIRowSpanMask& b);

    std::uint32_t rowCount() const { return static_cast<std::uint32_t>(m_rows.size()); }
    // The span list of a row, or null when the row is empty or lies beyond the mask.
    const PXIRowSpans* row(std::uint32_t index) const;
    // The list becomes the row when it holds a span; otherwise it is freed and the row left
    // empty. A row beyond the mask takes nothing, and the list is freed.
    void setRow(std::uint32_t index, PXIRowSpans::Ptr rows);

private:
    std::vector<PXIRowSpans::Ptr> m_rows;
};

// A span list that grows while a row is built. Producers fill a mask with `reset`, then per row
// `clear`, appends, `detach` and `PXIRowSpanMask::setRow`; one builder serves every row.
class PXIRowSpanBuilder {
public:
    static constexpr std::size_t kGrowthStep = 256;

    // Empty, with room for 256 spans; throws PXUtilException (Status::NoMemory) when that
    // cannot be had.
    PXIRowSpanBuilder();

    // Forgets the spans, keeps the capacity.
    void clear() { m_spans.clear(); }
    // Grows the capacity to n rounded up to a multiple of 256 spans when it is below n. Throws
    // PXUtilException (Status::NoMemory) when the block cannot grow; the builder is then empty
    // without a block.
    void reserve(std::size_t n);
    void append(PXColumnSpan span);
    void append(std::int32_t first, std::int32_t last) { append(PXColumnSpan{first, last}); }
    // Appends the intersection of two sorted span lists.
    void appendIntersection(const PXIRowSpans& a, const PXIRowSpans& b);
    // A new block with the spans built so far; null when there are none or the block cannot be
    // had. A producer that must not lose a row tells the two apart by count().
    PXIRowSpans::Ptr detach() const;

    std::size_t count() const { return m_spans.size(); }
    std::size_t capacity() const { return m_spans.capacity(); }
    std::span<const PXColumnSpan> spans() const { return m_spans; }

private:
    std::vector<PXColumnSpan> m_spans;
};

} // namespace Parvix
