/*
 * Decodes the code blocks of one leaf subband of a strip tree into its float planes.
 * decodeLeafRows walks the database's blocks that meet the requested rows. For each non-empty band
 * it decodes the code blocks meeting those rows with the band's Huffman tables, dequantises them
 * with the band's effective step, copies them into the leaf's plane and records the written
 * rectangle in the coverage. A code block cut by a strip edge leaves its Huffman state and a pin
 * of its bytes in the resume table, keyed by band, block, leaf and code block, so that the next
 * strip continues it. Failures are thrown as PXUtilException.
 */
#include "wavix/wx2/WX2LeafDecoder.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/stage/PXIDelegates.h"
#include "wavix/wx2/WX2DBInfo.h"
#include "wavix/wx2/WX2Dequantizer.h"
#include "wavix/wx2/WX2PlaneCoverage.h"
#include "wavix/wx2/WX2Subband.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

namespace Parvix {

namespace {

void askInterrupt(PXIInterruptDelegate* interrupt) {
    // Any non-zero interrupt status throws WX2Interrupted; a null delegate never interrupts.
    if (interrupt != nullptr && interrupt->interruptStatus() != 0) {
        throw PXUtilException(Status::WX2Interrupted);
    }
}

WX2Rect commonRect(const WX2Rect& a, const WX2Rect& b) {
    // Intersection of two inclusive rectangles; rectangles that do not meet give x1 < x0 or y1 <
    // y0. Example: {0,0,9,9} and {5,5,20,20} give {5,5,9,9}.
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Values shared by every code block of one band; its references must outlive the call.
struct BandContext {
    WX2Subband& leaf;
    const WX2Rect& rows; // what to decode of the leaf's region
    WX2ResumeTable& resume;
    PXIInterruptDelegate* interrupt;
    std::uint32_t block;
    int band;
    bool dither;
    std::uint8_t dx;
    std::uint8_t dy;
};

void decodeCodeBlock(const BandContext& ctx, WX2Band& band, const WX2HuffmanDecoder& huffman,
                     float step, std::uint32_t k, const WX2Rect& codeBlock) {
    const WX2Rect& region = ctx.leaf.region;
    // Only the part of the code block inside the requested rows is decoded.
    const WX2Rect d = commonRect(codeBlock, ctx.rows);
    std::span<const std::uint8_t> bytes;
    WX2BlockPin pin;
    if (int s = band.readPinnedCodeBlock(k, bytes, pin); s != Status::Ok) {
        throw PXUtilException(s);
    }
    const auto count = static_cast<std::size_t>(d.width() * d.height());
    std::vector<std::int32_t> quantised =
        throwingNoMemory([&] { return std::vector<std::int32_t>(count); }, Status::WX2NoMemory);
    askInterrupt(ctx.interrupt);
    const WX2ResumeKey key{ctx.band, ctx.block, ctx.leaf.leafNumber, k};
    // A stored entry means earlier rows of this code block were decoded in an earlier strip; its
    // state is where decoding resumes.
    const auto entry = ctx.resume.find(key);
    const WX2ResumeState* from = entry != ctx.resume.end() ? entry->second.state.get() : nullptr;
    std::unique_ptr<WX2ResumeState> next =
        huffman.decodeCodeBlock(bytes, quantised, codeBlock, d, from);
    if (entry != ctx.resume.end()) {
        // A returned state replaces the old one, and the new pin keeps the bytes it counts in
        // alive; a null state means the code block is finished, so its entry is erased.
        if (next) {
            entry->second.state = std::move(next);
            entry->second.pin = std::move(pin);
        } else {
            ctx.resume.erase(entry);
        }
    } else if (next) {
        // No entry exists for this key here, so try_emplace always inserts.
        throwingNoMemory([&] { ctx.resume.try_emplace(key, WX2ResumeEntry{std::move(next), std::move(pin)}); },
                         Status::WX2NoMemory);
    }
    askInterrupt(ctx.interrupt);
    WX2Dequantizer dequantizer;
    dequantizer.init(d,
                     ctx.dither ? std::optional<WX2DitherOffsets>({ctx.dx, ctx.dy}) : std::nullopt);
    // The dequantiser writes every value.
    std::unique_ptr<float[]> values = throwingNoMemory(
        [&] { return std::make_unique_for_overwrite<float[]>(count); }, Status::WX2NoMemory);
    dequantizer.dequantize(quantised, std::span<float>(values.get(), count), step);
    float* plane = ctx.leaf.plane(ctx.band);
    const std::int64_t stride = ctx.leaf.stride();
    const std::int64_t w = d.width();
    // Each row lands at its place relative to the leaf's region. Example: with the region at
    // (100,200) and d at x0=164, y0=200, row 0 goes to plane + 0*stride + 64.
    for (std::int64_t y = 0; y < d.height(); ++y) {
        std::memcpy(plane + (d.y0 - region.y0 + y) * stride + (d.x0 - region.x0),
                    values.get() + y * w, static_cast<std::size_t>(w) * sizeof(float));
    }
}

// Writes every sample of the block's band inside the leaf's region, or throws.
void decodeBand(const BandContext& ctx, WX2Band& band, const WX2Rect& block, int level) {
    // The Huffman tables are built once per band and shared by all of its code blocks.
    WX2HuffmanDecoder huffman;
    huffman.init(band.huffmanCounts(), band.huffmanValues());
    const float step = wx2EffectiveStep(level, ctx.leaf.scale, band.stepSize());
    const auto [cw, ch] = band.codeBlockSize();
    // Code blocks per row of the block, rounded up: a 200-wide block with 64-wide code blocks has
    // 4.
    const std::int64_t across = (block.width() + cw - 1) / cw;
    const WX2Rect r = commonRect(block, ctx.rows);
    // Only the code blocks that meet the leaf's region.
    for (std::int64_t row = (r.y0 - block.y0) / ch; row <= (r.y1 - block.y0) / ch; ++row) {
        for (std::int64_t col = (r.x0 - block.x0) / cw; col <= (r.x1 - block.x0) / cw; ++col) {
            // Example: with rows starting 70 below block.y0 and ch 64, the loop starts at
            // code-block row 1; with across 4, col 2 gives k 6.
            const auto k = static_cast<std::uint32_t>(row * across + col);
            // An index beyond the band's code-block count is refused with WX2BadSection.
            if (k >= band.codeBlockCount()) {
                throw PXUtilException(Status::WX2BadSection);
            }
            // The last code block of a row or column is clipped to the block's edge.
            const WX2Rect codeBlock{
                block.x0 + col * cw, block.y0 + row * ch,
                std::min<std::int64_t>(block.x0 + (col + 1) * cw - 1, block.x1),
                std::min<std::int64_t>(block.y0 + (row + 1) * ch - 1, block.y1)};
            decodeCodeBlock(ctx, band, huffman, step, k, codeBlock);
        }
    }
}

} // namespace

std::size_t WX2ResumeKeyHash::operator()(const WX2ResumeKey& key) const noexcept {
    // The band and leaf numbers are small: odd multipliers spread them over every bit before the
    // block and code-block indices, which keys of one strip share but for their low bits, are
    // mixed in by a multiply-and-fold.
    std::uint64_t h = (std::uint64_t(key.block) << 32) | key.codeBlock;
    h ^= std::uint64_t(std::uint32_t(key.leaf)) * 0x9E3779B97F4A7C15u;
    h ^= std::uint64_t(std::uint32_t(key.band)) * 0xC2B2AE3D27D4EB4Fu;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDu;
    return std::size_t(h ^ (h >> 33));
}

void decodeLeafCodeBlocks(WX2Subband& leaf, WX2DBInfo& db, int level, WX2ResumeTable& resume,
                          WX2BlockPins& blockPins, PXIInterruptDelegate* interrupt) {
    // An empty region returns before any coverage is made, so nothing is written or zeroed.
    if (leaf.regionEmpty()) {
        return;
    }
    // The coverage spans the whole region, so finish zeroes whatever no block wrote.
    WX2PlaneCoverage coverage(leaf, leaf.region);
    decodeLeafRows(leaf, leaf.region, coverage, db, level, resume, blockPins, interrupt);
    coverage.finish();
}

void decodeLeafRows(WX2Subband& leaf, const WX2Rect& rows, WX2PlaneCoverage& coverage,
                    WX2DBInfo& db, int level, WX2ResumeTable& resume, WX2BlockPins& blockPins,
                    PXIInterruptDelegate* interrupt) {
    // A leaf number outside the database's subbands, or one without info, writes nothing and
    // throws nothing; the rows stay to the coverage.
    if (leaf.leafNumber < 0 || static_cast<std::size_t>(leaf.leafNumber) >= db.subbandCount()) {
        return;
    }
    WX2SubbandInfo* info = db.subband(static_cast<std::size_t>(leaf.leafNumber));
    if (info == nullptr) {
        return;
    }
    WX2BlockIterator blocks(*info, rows);
    for (;;) {
        bool more = false;
        // next reports more=false once no block meeting the rows is left.
        if (int s = blocks.next(more); s != Status::Ok) {
            throw PXUtilException(s);
        }
        if (!more) {
            return;
        }
        WX2BlockBands& bands = blocks.bands();
        if (!bands.header.empty()) {
            // The first pin of a block is kept; a later one is let go at once.
            throwingNoMemory(
                [&] {
                    blockPins.try_emplace({leaf.leafNumber, blocks.block()},
                                          std::move(bands.header));
                },
                Status::WX2NoMemory);
        }
        // Only bands that both the block and the leaf's planes have are decoded.
        const int count = std::min(static_cast<int>(bands.bands.size()), leaf.planeCount());
        for (int b = 0; b < count; ++b) {
            WX2Band* band = bands.bands[static_cast<std::size_t>(b)].get();
            if (band == nullptr || band->isEmpty()) {
                continue;
            }
            const BandContext ctx{leaf,
                                  rows,
                                  resume,
                                  interrupt,
                                  blocks.block(),
                                  b,
                                  db.dither() && b == 0,
                                  info->ditherX(),
                                  info->ditherY()};
            decodeBand(ctx, *band, bands.rect, level);
            // Recorded only after decodeBand has filled the block's part of the rows, so a throw
            // leaves it unrecorded.
            coverage.written(b, commonRect(bands.rect, rows));
        }
    }
}

} // namespace Parvix
