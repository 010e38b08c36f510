#include "image/scene/PXIRowSpanMask.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace Parvix {

namespace {

// The spans follow the count in the same block.
constexpr std::size_t kSpansOffset = (sizeof(PXIRowSpans) + alignof(PXColumnSpan) - 1) /
                                     alignof(PXColumnSpan) * alignof(PXColumnSpan);

static_assert(alignof(PXIRowSpans) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

} // namespace

void PXIRowSpans::Deleter::operator()(PXIRowSpans* rows) const noexcept {
    rows->~PXIRowSpans();
    ::operator delete(static_cast<void*>(rows));
}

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

const PXColumnSpan* PXIRowSpans::begin() const {
    return std::launder(reinterpret_cast<const PXColumnSpan*>(
        reinterpret_cast<const std::byte*>(this) + kSpansOffset));
}

const PXColumnSpan* PXIRowSpans::firstSpanFrom(std::int32_t x) const {
    const PXColumnSpan* span = begin();
    while (span != end() && span->last < x)
        ++span;
    return span;
}

void PXIRowSpanMask::clear() {
    std::vector<PXIRowSpans::Ptr>().swap(m_rows);
}

int PXIRowSpanMask::reset(std::uint32_t rowCount) {
    clear();
    try {
        m_rows.resize(rowCount);
    } catch (const std::bad_alloc&) {
        clear();
        return Status::NoMemory;
    } catch (const std::length_error&) {
        clear();
        return Status::NoMemory;
    }
    return Status::Ok;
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
    const int status = result.reset(std::max(a.rowCount(), b.rowCount()));
    if (status != Status::Ok) {
        clear();
        return status;
    }
    const std::uint32_t common = std::min(a.rowCount(), b.rowCount());
    try {
        if (common > 0) {
            PXIRowSpanBuilder builder;
            for (std::uint32_t i = 0; i < common; ++i) {
                const PXIRowSpans* rowA = a.m_rows[i].get();
                const PXIRowSpans* rowB = b.m_rows[i].get();
                if (rowA == nullptr || rowB == nullptr || rowA->count() == 0 || rowB->count() == 0)
                    continue;
                builder.clear();
                builder.appendIntersection(*rowA, *rowB);
                result.setRow(i, builder.detach());
            }
        }
    } catch (const PXUtilException& e) {
        // The builder could not grow: answer the status rather than let it escape.
        clear();
        return e.status();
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
    const std::size_t steps = n / kGrowthStep + (n % kGrowthStep != 0 ? 1 : 0);
    try {
        if (steps > m_spans.max_size() / kGrowthStep)
            throw std::length_error("span capacity");
        m_spans.reserve(steps * kGrowthStep);
    } catch (const std::exception&) {
        std::vector<PXColumnSpan>().swap(m_spans);
        throw PXUtilException(Status::NoMemory);
    }
}

void PXIRowSpanBuilder::append(PXColumnSpan span) {
    reserve(m_spans.size() + 1);
    m_spans.push_back(span);
}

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
