/*
 * Checks the lists of inclusive column spans that mark covered columns per row, and the masks
 * built from them. For the lists, it tests intersecting two sorted lists and finding the first
 * span at or after a column. For the masks, it tests intersect and copyFrom, which build row by
 * row. PXIRowSpanBuilder collects spans, and detach turns them into a row list, or null when there
 * are none; masks store null for rows without spans. The global allocation functions are replaced
 * so a test can make only nothrow allocations fail. That shows a failed row allocation reports
 * NoMemory instead of passing as an empty row.
 */
#include "core/PXStatus.h"
#include "image/scene/PXIRowSpanMask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <vector>

// Row blocks are allocated with the nothrow form of new; a test can make that form fail while
// every other allocation goes on. Every plain form of new and delete is replaced, so that no
// block crosses between these and the sanitizer's own.
namespace {

// Set and cleared only by NothrowAllocationsFail, and read on every nothrow allocation.
std::atomic<bool> nothrowFails{false};

void* allocate(std::size_t size) noexcept {
    // malloc may return null for size 0, which would look like a failure. Asking for one byte
    // keeps a zero-size new returning a distinct block.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
    if (void* block = allocate(size))
        return block;
    // The plain forms must throw on failure, so they never return null.
    throw std::bad_alloc();
}

void* allocateNothrow(std::size_t size) noexcept {
    // Only the nothrow path looks at the flag, so gtest and std::vector, which use plain new, keep
    // working while rows fail.
    return nothrowFails.load() ? nullptr : allocate(size);
}

// Called through a pointer the compiler cannot see into: g++ otherwise pairs this free with the
// replaced new once both are inlined and reports a mismatch.
void (*volatile releaseBlock)(void*) = std::free;

// Nothrow allocations fail while one of these lives.
struct NothrowAllocationsFail {
    // The failure lasts exactly as long as the object. Copies are deleted so that no second object
    // can clear the flag early.
    NothrowAllocationsFail() { nothrowFails = true; }
    ~NothrowAllocationsFail() { nothrowFails = false; }
    NothrowAllocationsFail(const NothrowAllocationsFail&) = delete;
    NothrowAllocationsFail& operator=(const NothrowAllocationsFail&) = delete;
};

} // namespace

// Both plain forms of new throw on failure, and both nothrow forms can be made to fail. Every form
// of delete frees through releaseBlock, since all blocks come from malloc.
void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNothrow(size);
}
void operator delete(void* block) noexcept {
    releaseBlock(block);
}
void operator delete[](void* block) noexcept {
    releaseBlock(block);
}
// The sized forms ignore the size, because free needs none.
void operator delete(void* block, std::size_t) noexcept {
    releaseBlock(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    releaseBlock(block);
}
// These nothrow deletes run only when a constructor throws after a nothrow new, and they free the
// same way.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    releaseBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    releaseBlock(block);
}

namespace Parvix {
namespace {

using Spans = std::vector<PXColumnSpan>;

PXIRowSpans::Ptr rowOf(const Spans& spans) {
    return PXIRowSpans::create(spans);
}

// A null row becomes an empty vector, so a missing row and an empty one compare alike.
Spans spansOf(const PXIRowSpans* row) {
    return row == nullptr ? Spans{} : Spans(row->begin(), row->end());
}

// A mask built the way producers build one; std::nullopt leaves a row null.
PXIRowSpanMask maskOf(const std::vector<std::optional<Spans>>& rows) {
    PXIRowSpanMask mask;
    // reset gives rows.size() null rows. An EXPECT here flags a failed reset inside whichever test
    // called the helper.
    EXPECT_EQ(mask.reset(static_cast<std::uint32_t>(rows.size())), Status::Ok);
    PXIRowSpanBuilder builder;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        if (!rows[i])
            continue;
        // Without clearing, spans of an earlier row would carry into this one.
        builder.clear();
        for (const PXColumnSpan& span : *rows[i])
            builder.append(span);
        // detach hands the list to the mask. A row given with no spans detaches to null and stays
        // null.
        mask.setRow(i, builder.detach());
    }
    return mask;
}

TEST(RowSpans, IntersectionOfTwoLists) {
    struct Case {
        const char* what;
        Spans a, b, expected;
    };
    // Spans are inclusive at both ends, so {0, 4} and {4, 9} share column 4 while {0, 3} and {4,
    // 9} share nothing. Negative columns intersect the same way: {−5, −1} ∩ {−3, 4} is {−3, −1},
    // and {3, 7} ∩ {−3, 4} is {3, 4}.
    const Case cases[] = {
        {"touching spans share one column", {{0, 4}}, {{4, 9}}, {{4, 4}}},
        {"neighbouring spans share nothing", {{0, 3}}, {{4, 9}}, {}},
        {"one wide span cut by several",
         {{0, 9}},
         {{2, 3}, {5, 6}, {8, 20}},
         {{2, 3}, {5, 6}, {8, 9}}},
        {"several cut by one wide span",
         {{2, 3}, {5, 6}, {8, 20}},
         {{0, 9}},
         {{2, 3}, {5, 6}, {8, 9}}},
        {"spans in the gaps of the other", {{0, 1}, {10, 11}}, {{2, 9}}, {}},
        {"spans ending together advance both",
         {{0, 5}, {7, 9}},
         {{0, 5}, {8, 8}},
         {{0, 5}, {8, 8}}},
        {"negative columns", {{-5, -1}, {3, 7}}, {{-3, 4}}, {{-3, -1}, {3, 4}}},
        {"one list empty", {}, {{0, 9}}, {}},
    };
    PXIRowSpanBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = rowOf(c.a);
        const auto b = rowOf(c.b);
        builder.clear();
        // The intersection is appended to the builder, which was cleared just before.
        builder.appendIntersection(*a, *b);
        EXPECT_EQ(Spans(builder.spans().begin(), builder.spans().end()), c.expected);
        // detach gives null exactly when no span was produced.
        EXPECT_EQ(builder.detach() == nullptr, c.expected.empty());
    }
}

TEST(RowSpans, FirstSpanFromColumn) {
    // firstSpanFrom returns the first span that ends at or after the column. From 0 the span
    // ending at −1 is skipped, from −1 it is kept, and past 7 the end iterator comes back.
    const auto row = rowOf({{-5, -1}, {3, 7}});
    EXPECT_EQ(*row->firstSpanFrom(0), (PXColumnSpan{3, 7}));
    EXPECT_EQ(*row->firstSpanFrom(-1), (PXColumnSpan{-5, -1}));
    EXPECT_EQ(row->firstSpanFrom(8), row->end());
    const auto straddling = rowOf({{-5, 2}});
    // A span containing the column counts even though it starts before it.
    EXPECT_EQ(*straddling->firstSpanFrom(0), (PXColumnSpan{-5, 2}));
}

// a has 3 rows and b has 5. The result keeps 5, and rows past a's end intersect as empty.
TEST(RowSpanMask, IntersectionKeepsTheLongerRowCount) {
    const PXIRowSpanMask a = maskOf({Spans{{0, 9}}, Spans{{0, 3}}, std::nullopt});
    const PXIRowSpanMask b =
        maskOf({Spans{{5, 20}}, Spans{{4, 9}}, Spans{{0, 9}}, Spans{{0, 9}}, Spans{{0, 9}}});
    PXIRowSpanMask result;
    ASSERT_EQ(result.intersect(a, b), Status::Ok);
    ASSERT_EQ(result.rowCount(), 5u);
    // {0, 9} ∩ {5, 20} leaves {5, 9}.
    EXPECT_EQ(spansOf(result.row(0)), (Spans{{5, 9}}));
    EXPECT_EQ(result.row(1), nullptr) << "neighbouring spans leave the row empty";
    EXPECT_EQ(result.row(2), nullptr) << "a null row intersects as empty";
    EXPECT_EQ(result.row(3), nullptr);
    EXPECT_EQ(result.row(4), nullptr);
}

TEST(RowSpanMask, IntersectionMayReplaceOneOfItsOperands) {
    PXIRowSpanMask a = maskOf({Spans{{0, 9}, {20, 30}}, Spans{{0, 9}}});
    const PXIRowSpanMask b = maskOf({Spans{{5, 25}}});
    // The result aliases an operand. Row 0 becomes {5, 9} and {20, 25} from {5, 25}. Row 1 lies
    // beyond b's single row, so it becomes null while the count stays 2.
    ASSERT_EQ(a.intersect(a, b), Status::Ok);
    ASSERT_EQ(a.rowCount(), 2u);
    EXPECT_EQ(spansOf(a.row(0)), (Spans{{5, 9}, {20, 25}}));
    EXPECT_EQ(a.row(1), nullptr);
}

TEST(RowSpanMask, CopyIsDeepAndSelfCopyKeepsRows) {
    PXIRowSpanMask source = maskOf({Spans{{1, 2}}, std::nullopt, Spans{{3, 4}, {6, 8}}});
    PXIRowSpanMask copy;
    ASSERT_EQ(copy.copyFrom(source), Status::Ok);
    // Clearing the source after copying shows that the copy holds separate row lists.
    source.clear();
    EXPECT_EQ(source.rowCount(), 0u);
    ASSERT_EQ(copy.rowCount(), 3u);
    EXPECT_EQ(spansOf(copy.row(0)), (Spans{{1, 2}}));
    EXPECT_EQ(copy.row(1), nullptr);
    EXPECT_EQ(spansOf(copy.row(2)), (Spans{{3, 4}, {6, 8}}));

    // Copying onto itself keeps all three rows intact.
    ASSERT_EQ(copy.copyFrom(copy), Status::Ok);
    ASSERT_EQ(copy.rowCount(), 3u);
    EXPECT_EQ(spansOf(copy.row(2)), (Spans{{3, 4}, {6, 8}}));
}

TEST(RowSpanMask, ResetAndSetRow) {
    PXIRowSpanMask mask = maskOf({Spans{{0, 1}}, Spans{{2, 3}}});
    // Resetting to a new count drops the old rows even where the count grows.
    ASSERT_EQ(mask.reset(3), Status::Ok);
    ASSERT_EQ(mask.rowCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(mask.row(i), nullptr) << "reset frees the old rows";

    mask.setRow(1, rowOf({}));
    EXPECT_EQ(mask.row(1), nullptr) << "a list without spans is freed";
    mask.setRow(1, rowOf({{7, 7}}));
    EXPECT_EQ(spansOf(mask.row(1)), (Spans{{7, 7}}));
    mask.setRow(1, nullptr);
    EXPECT_EQ(mask.row(1), nullptr);
    mask.setRow(3, rowOf({{7, 7}}));
    EXPECT_EQ(mask.row(3), nullptr) << "a row beyond the mask takes nothing";

    ASSERT_EQ(mask.reset(0), Status::Ok);
    EXPECT_EQ(mask.rowCount(), 0u);
}

TEST(RowSpanBuilder, GrowsInStepsOf256) {
    PXIRowSpanBuilder builder;
    // Capacity starts at 256 and holds 256 spans without growing. The 257th span grows it by one
    // step to 512.
    EXPECT_EQ(builder.capacity(), 256u);
    for (int i = 0; i < 256; ++i)
        builder.append(2 * i, 2 * i);
    EXPECT_EQ(builder.capacity(), 256u);
    builder.append(600, 601);
    EXPECT_EQ(builder.capacity(), 512u);
    EXPECT_EQ(builder.count(), 257u);

    const auto row = builder.detach();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->count(), 257u);
    EXPECT_EQ(row->spans().back(), (PXColumnSpan{600, 601}));

    // clear keeps the capacity at 512, and detaching an empty builder gives null.
    builder.clear();
    EXPECT_EQ(builder.count(), 0u);
    EXPECT_EQ(builder.capacity(), 512u);
    EXPECT_EQ(builder.detach(), nullptr);
    // reserve rounds 600 up to the next multiple of 256, which is 768.
    builder.reserve(600);
    EXPECT_EQ(builder.capacity(), 768u);
}

TEST(RowSpanMask, RowsThatCannotBeAllocatedAreFailuresNotEmptyRows) {
    const PXIRowSpanMask a = maskOf({Spans{{0, 9}}, Spans{{0, 3}}, Spans{{5, 5}}});
    const PXIRowSpanMask b = maskOf({Spans{{2, 4}}, Spans{{1, 2}}});
    struct Case {
        const char* what;
        std::function<int(PXIRowSpanMask&)> run;
        std::uint32_t rowsLeft; // copyFrom keeps its row count, intersect keeps no rows
    };
    const Case cases[] = {
        {"intersect", [&](PXIRowSpanMask& m) { return m.intersect(a, b); }, 0},
        {"copyFrom", [&](PXIRowSpanMask& m) { return m.copyFrom(a); }, 3},
    };
    for (const Case& c : cases) {
        // The mask starts with a row, so a stale row left behind by a failed call would show.
        PXIRowSpanMask mask = maskOf({Spans{{7, 8}}});
        int status = Status::Ok;
        {
            // Only the call inside this block sees nothrow allocations fail.
            NothrowAllocationsFail failing;
            status = c.run(mask);
        }
        // A row that cannot be allocated is reported as NoMemory, not as a successful result with
        // empty rows.
        EXPECT_EQ(status, Status::NoMemory) << c.what;
        EXPECT_EQ(mask.rowCount(), c.rowsLeft) << c.what;
        // Every row that remains is null; none holds a partial result.
        for (std::uint32_t r = 0; r < mask.rowCount(); ++r)
            EXPECT_EQ(mask.row(r), nullptr) << c.what << " row " << r;
        // The same mask is reused, so the failed call must have left it fit to be called again.
        EXPECT_EQ(c.run(mask), Status::Ok) << c.what; // and succeeds once memory is back
    }
}

} // namespace
} // namespace Parvix
