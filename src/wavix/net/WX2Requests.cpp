#include "wavix/net/WX2Requests.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecBlksNeed.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/wx2/WX2BlockCache.h"
#include "wavix/wx2/WX2Subband.h"
#include "wavix/wx3/WX3PayloadCap.h"

#include <algorithm>

namespace Parvix {

namespace {

// A package's header and trailer.
constexpr std::int64_t kWX2FrameBytes = 20;

// The largest sections of a reply, as a sound server writes them. FF, the type and a 32-bit
// index: a subband or block index section, and the start of a block header or code block.
constexpr std::uint64_t kWX2IndexedSectionBytes = 6;
// A block header's band: its empty byte, the table size, 16 counts, the value count, at most
// 256 values (a table of more codes is refused) and the step.
constexpr std::uint64_t kWX2HeaderBandBytes = 1 + 4 + 16 + 4 + 256 + 4;
// A code block's band besides its coefficients: the byte count, FF A3, the two bytes that end
// it and the padding of its last bits.
constexpr std::uint64_t kWX2CodeBlockBandBytes = 4 + 2 + 2 + 8;
// A coefficient takes at most one symbol (a run covers one or more): a 16-bit code and 16 raw
// bits, every byte of them possibly followed by a stuffed zero.
constexpr std::uint64_t kWX2CoefficientBytes = 8;

WX2Rect intersect(const WX2Rect& a, const WX2Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool isEmpty(const WX2Rect& r) {
    return r.x1 < r.x0 || r.y1 < r.y0;
}

// The last column or row of an extent at a level: the decoder's, so odd sizes keep theirs.
std::int64_t lastAtLevel(std::int64_t extent, int level) {
    return level >= 0 ? (extent - 1) >> level : extent * (std::int64_t(1) << -level) - 1;
}

struct Need {
    std::uint64_t codeBlocks = 0;
    std::uint64_t blocks = 0;
};

// The sections of one subband's blocks: headers and code blocks the cache lacks.
void walkSubband(WX2Msg& request, WX2WvxletSubbandInfo& info, const WX2Rect& region,
                 WX2BlockCache& cache, Need& need) {
    const int number = info.number();
    WX2MsgSecBlksNeed* headers = nullptr;
    const auto [cw, ch] = info.codeBlockSize();
    for (std::uint32_t j = 0; j < info.blockCount(); ++j) {
        const WX2Rect& block = info.blockRect(j);
        const WX2Rect r = intersect(block, region);
        if (isEmpty(r))
            continue;
        const auto header = cache.find(info.blockKey(j, kWX2HeaderCodeBlock));
        if (header && !static_cast<const WX2BlockHeaderValue&>(*header).hasData())
            continue;
        const std::int64_t across = (block.width() + cw - 1) / cw;
        WX2MsgSecBlksNeed* codeBlocks = nullptr;
        ++need.blocks;
        for (std::int64_t row = (r.y0 - block.y0) / ch; row <= (r.y1 - block.y0) / ch; ++row) {
            for (std::int64_t col = (r.x0 - block.x0) / cw; col <= (r.x1 - block.x0) / cw; ++col) {
                const auto k = std::int32_t(row * across + col);
                ++need.codeBlocks;
                if (cache.find(info.blockKey(j, k)))
                    continue;
                if (!codeBlocks) {
                    auto section = std::make_unique<WX2MsgSecBlksNeed>(kWX2SecCodeBlocksNeeded, j);
                    codeBlocks = section.get();
                    if (!headers) {
                        auto list = std::make_unique<WX2MsgSecBlksNeed>(kWX2SecBlocksNeeded,
                                                                        std::uint32_t(number));
                        headers = list.get();
                        request.append(std::move(list));
                    }
                    // Asked for here, ahead of the code blocks, and below also when every code
                    // block is held: an evicted header must come back for them to decode.
                    if (!header)
                        headers->list.push_back(j);
                    request.append(std::move(section));
                }
                codeBlocks->list.push_back(std::uint32_t(k));
            }
        }
        if (!header && !codeBlocks) {
            if (!headers) {
                auto list =
                    std::make_unique<WX2MsgSecBlksNeed>(kWX2SecBlocksNeeded, std::uint32_t(number));
                headers = list.get();
                request.append(std::move(list));
            }
            headers->list.push_back(j);
        }
    }
}

// Keeps the sections that fit the budget as the package's write counts it. The first one that
// does not is cut to the indices that fit, the rest of its list left to the next request; later
// ones are dropped, and so is a headers section at the end, which asks for nothing when its
// list is empty (it only names the subband of the code blocks after it). False when what is
// left asks for nothing. Every section of a request is a needs list.
bool fitToBudget(WX2Msg& request, std::uint32_t budget) {
    std::uint64_t allowance = std::uint32_t(budget - std::uint32_t(kWX2FrameBytes));
    std::size_t kept = 0;
    for (const auto& section : request.sections()) {
        const std::int64_t size = section->sectionSize();
        if (size >= 0 && std::uint64_t(size) <= allowance) {
            allowance -= std::uint64_t(size);
            ++kept;
            continue;
        }
        auto& need = static_cast<WX2MsgSecBlksNeed&>(*section);
        if (size >= 0 && need.cutToFit(std::int64_t(allowance)))
            ++kept;
        break;
    }
    request.truncate(kept);
    while (kept > 0) {
        const auto& last = static_cast<const WX2MsgSecBlksNeed&>(*request.sections()[kept - 1]);
        if (!last.list.empty())
            break;
        request.truncate(--kept);
    }
    return kept > 0;
}

// A code-block section of block `block` of `subband` at its largest, at most kWX3PayloadCap. A
// block the database does not have could bring anything: the cap.
std::uint64_t codeBlockSectionBound(const WX2WvxletSubbandInfo* subband, std::uint32_t block,
                                    std::uint64_t bands) {
    if (!subband || block >= subband->blockCount())
        return kWX3PayloadCap;
    const auto [cw, ch] = subband->codeBlockSize();
    const WX2Rect& rect = subband->blockRect(block);
    const std::uint64_t width = std::min<std::uint64_t>(cw, std::uint64_t(rect.width()));
    const std::uint64_t height = std::min<std::uint64_t>(ch, std::uint64_t(rect.height()));
    const std::uint64_t cells = width * height;
    if (cells > kWX3PayloadCap / kWX2CoefficientBytes)
        return kWX3PayloadCap;
    const std::uint64_t perBand = kWX2CodeBlockBandBytes + cells * kWX2CoefficientBytes;
    return std::min(kWX2IndexedSectionBytes + bands * perBand, kWX3PayloadCap);
}

} // namespace

std::uint64_t wx2ReplyBound(const WX2Msg& request, const WX2WvxletDBInfo& db) {
    const auto bands = std::uint64_t(std::max(db.bands(), 0));
    const std::uint64_t headerSection = kWX2IndexedSectionBytes + 1 + bands * kWX2HeaderBandBytes;
    // Each term is below the cap and a list holds fewer than 2^32 indices, so no sum overflows.
    std::uint64_t bound = kWX2FrameBytes;
    const auto add = [&bound](std::uint64_t bytes) {
        bound = std::min(bound + bytes, kWX3PayloadCap);
    };
    const WX2WvxletSubbandInfo* subband = nullptr;
    for (const auto& section : request.sections()) {
        const auto& need = static_cast<const WX2MsgSecBlksNeed&>(*section);
        add(kWX2IndexedSectionBytes);
        if (need.sectionType() == kWX2SecBlocksNeeded) {
            subband = db.streamedSubband(need.index);
            add(need.list.size() * std::min(headerSection, kWX3PayloadCap));
            continue;
        }
        add(need.list.size() * codeBlockSectionBound(subband, need.index, bands));
    }
    return bound;
}

int buildWX2BlocksRequest(PXIOStreamInf& out, WX2WvxletDBInfo& db, WX2BlockCache& cache,
                          WX2Subband& tree, std::uint32_t budget, std::uint64_t* replyBound) {
    if (replyBound)
        *replyBound = 0;
    WX2Msg request(std::uint32_t(db.bands()));
    Need need;
    for (WX2Subband* leaf = firstLeaf(tree); leaf; leaf = nextLeaf(*leaf)) {
        if (leaf->leafNumber < 0 || leaf->regionEmpty())
            continue;
        WX2WvxletSubbandInfo* info = db.streamedSubband(std::size_t(leaf->leafNumber));
        if (info)
            walkSubband(request, *info, leaf->region, cache, need);
    }
    const std::uint64_t entries = need.codeBlocks + need.blocks;
    if (entries >= cache.capacity()) {
        if (2 * entries > WX2BlockCache::kMaxCapacity ||
            cache.grow(std::uint32_t(2 * entries)) != Status::Ok)
            return kWX2SceneTooLarge;
    }
    if (request.sections().empty())
        return Status::Ok;
    if (!fitToBudget(request, budget))
        return kWX2SceneTooLarge;
    const std::int64_t start = out.tell();
    if (start < 0 || !request.write(out, budget))
        return Status::WvxletRequestNotWritten;
    if (replyBound)
        *replyBound = wx2ReplyBound(request, db);
    return Status::Ok;
}

int buildWX2SceneRequest(PXIOStreamInf& out, WX2WvxletDBInfo& db, WX2BlockCache& cache,
                         const WX2Rect& rect, int level, std::uint32_t budget,
                         std::uint64_t* replyBound) {
    const WX2Rect image{0, 0, lastAtLevel(db.width(), level), lastAtLevel(db.height(), level)};
    const WX2Rect scene = intersect(rect, image);
    if (isEmpty(scene))
        return Status::WvxletSceneOutside;
    try {
        const std::unique_ptr<WX2Subband> tree =
            buildSubbandTree({db.width(), db.height(), db.levels(), db.bands()}, scene, level);
        if (const int status = buildWX2BlocksRequest(out, db, cache, *tree, budget, replyBound))
            return status;
        return out.tell() == 0 ? Status::WvxletNothingMissing : Status::Ok;
    } catch (...) {
        return Status::WvxletRequestFailed;
    }
}

} // namespace Parvix
