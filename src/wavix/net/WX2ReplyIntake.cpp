#include "wavix/net/WX2ReplyIntake.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/lock/Encryption.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecBlockData.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/wx2/WX2BlockCache.h"
#include "wavix/wx2/WX2CodeBlockCheck.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Parvix {

namespace {

using CodeBlocks = std::vector<std::pair<std::int32_t, std::shared_ptr<const WX2CodeBlockValue>>>;

// What a package brings of one block, before any of it is stored.
struct StagedBlock {
    const WX2WvxletSubbandInfo* subband = nullptr;
    std::uint32_t block = 0;
    std::shared_ptr<const WX2BlockHeaderValue> header;
    CodeBlocks codeBlocks;
};

// Keyed by subband and block.
using Staged = std::map<std::pair<int, std::uint32_t>, StagedBlock>;

StagedBlock& stagedFor(Staged& staged, const WX2WvxletSubbandInfo& subband, std::uint32_t block) {
    StagedBlock& entry = staged[{subband.number(), block}];
    entry.subband = &subband;
    entry.block = block;
    return entry;
}

bool holdsCodeBlock(const StagedBlock& entry, std::int32_t k) {
    for (const auto& [index, value] : entry.codeBlocks)
        if (index == k)
            return true;
    return false;
}

// Takes the sections' bytes over (deciphered in place) instead of copying them. Only what the
// cache lacks is taken, once: a request asks for nothing else, so a section about what it holds
// is no answer, and taking it would replace what came before.
void stageSections(const WX2Msg& package, WX2WvxletDBInfo& db, WX2BlockCache& cache,
                   const Encryption& cipher, Staged& staged) {
    std::int64_t subband = -1;
    std::int64_t block = -1;
    auto subbandInfo = [&]() -> WX2WvxletSubbandInfo* {
        return subband >= 0 ? db.streamedSubband(std::size_t(subband)) : nullptr;
    };
    const auto lacks = [&cache](const WX2BlockKey& key) { return cache.findIndex(key) < 0; };
    for (const auto& section : package.sections()) {
        switch (section->sectionType()) {
        case kWX2SecSubbandIndex:
            subband = static_cast<const WX2MsgSecIndex&>(*section).index;
            break;
        case kWX2SecBlockIndex:
            block = static_cast<const WX2MsgSecIndex&>(*section).index;
            break;
        case kWX2SecBigBlkData: {
            auto& data = static_cast<WX2MsgSecBigBlkData&>(*section);
            block = data.blockIndex;
            const WX2WvxletSubbandInfo* info = subbandInfo();
            if (!info || data.blockIndex >= info->blockCount() ||
                !lacks(info->blockKey(data.blockIndex, kWX2HeaderCodeBlock)))
                break;
            StagedBlock& entry = stagedFor(staged, *info, data.blockIndex);
            if (entry.header)
                break;
            if (data.empty) {
                entry.header = std::make_shared<WX2BlockHeaderValue>();
                break;
            }
            for (WX2HeaderBand& band : data.bands) {
                if (band.empty)
                    continue;
                cipher.decrypt(band.counts.data(), band.counts.size());
                cipher.decrypt(band.values.data(), band.values.size());
            }
            entry.header = std::make_shared<WX2BlockHeaderValue>(std::move(data.bands));
            break;
        }
        case kWX2SecRecData: {
            auto& data = static_cast<WX2MsgSecRecData&>(*section);
            const WX2WvxletSubbandInfo* info = subbandInfo();
            if (!info || block < 0 || block >= std::int64_t(info->blockCount()) ||
                data.codeBlockIndex < 0 ||
                std::uint64_t(data.codeBlockIndex) >= info->codeBlockCount(std::uint32_t(block)))
                break;
            if (!lacks(info->blockKey(std::uint32_t(block), data.codeBlockIndex)))
                break;
            StagedBlock& entry = stagedFor(staged, *info, std::uint32_t(block));
            if (holdsCodeBlock(entry, data.codeBlockIndex))
                break;
            for (auto& bytes : data.bands)
                cipher.decrypt(bytes.data(), bytes.size());
            entry.codeBlocks.emplace_back(
                data.codeBlockIndex, std::make_shared<WX2CodeBlockValue>(std::move(data.bands)));
            break;
        }
        default:
            break;
        }
    }
}

// The code blocks of the block the cache holds. Each one the block may have is looked up, unless
// it claims more than the cache holds in all: then the table is walked once.
CodeBlocks heldCodeBlocks(WX2BlockCache& cache, const StagedBlock& entry) {
    const std::uint64_t count = entry.subband->codeBlockCount(entry.block);
    std::vector<std::int32_t> indices;
    if (count <= cache.count()) {
        for (std::uint64_t k = 0; k < count; ++k)
            indices.push_back(std::int32_t(k));
    } else {
        for (const WX2BlockKey& key : cache.codeBlocksHeld(std::uint16_t(entry.subband->number()),
                                                           std::uint16_t(entry.block)))
            if (std::uint64_t(key.codeBlock) < count)
                indices.push_back(key.codeBlock);
    }
    CodeBlocks held;
    for (const std::int32_t k : indices)
        if (auto value = std::dynamic_pointer_cast<const WX2CodeBlockValue>(
                cache.find(entry.subband->blockKey(entry.block, k))))
            held.emplace_back(k, std::move(value));
    return held;
}

bool fits(const WX2BlockHeaderValue& header, const StagedBlock& entry, std::int32_t k,
          const WX2CodeBlockValue& codeBlock) {
    const auto [width, height] = entry.subband->codeBlockExtent(entry.block, std::uint64_t(k));
    return wx2CodeBlockFitsHeader(header, codeBlock, width, height);
}

// The block's held code blocks that do not fit the header that has come for it are dropped:
// held without a header (from a local copy, or theirs evicted), they were never decoded under
// this one.
void dropHeldMisfits(WX2BlockCache& cache, const StagedBlock& entry) {
    for (const auto& [k, value] : heldCodeBlocks(cache, entry))
        if (!fits(*entry.header, entry, k, *value))
            (void)cache.erase(entry.subband->blockKey(entry.block, k));
}

void dropHeldBlock(WX2BlockCache& cache, const StagedBlock& entry) {
    (void)cache.erase(entry.subband->blockKey(entry.block, kWX2HeaderCodeBlock));
    for (const auto& held : heldCodeBlocks(cache, entry))
        (void)cache.erase(entry.subband->blockKey(entry.block, held.first));
}

// Checks the staged block against its header, from the package or held, leaving in it what may
// be stored. False when a code block does not fit the header.
bool checkBlock(WX2BlockCache& cache, StagedBlock& entry, WX2PackageSource source) {
    if (entry.header && entry.header->hasData())
        dropHeldMisfits(cache, entry);
    if (entry.codeBlocks.empty())
        return true;
    std::shared_ptr<const WX2BlockHeaderValue> header = entry.header;
    if (!header)
        header = std::dynamic_pointer_cast<const WX2BlockHeaderValue>(
            cache.find(entry.subband->blockKey(entry.block, kWX2HeaderCodeBlock)));
    if (!header) {
        // Nothing to decode it with: a reply's is no answer (the request asked for the header
        // with it), a copy's is checked once its header comes.
        if (source == WX2PackageSource::reply)
            entry.codeBlocks.clear();
        return true;
    }
    for (const auto& [k, value] : entry.codeBlocks)
        if (!fits(*header, entry, k, *value))
            return false;
    return true;
}

void storeStaged(const Staged& staged, WX2BlockCache& cache, std::uint64_t& stored) {
    for (const auto& [id, entry] : staged) {
        if (entry.header && cache.insert(entry.subband->blockKey(entry.block, kWX2HeaderCodeBlock),
                                         entry.header, true))
            ++stored;
        for (const auto& [k, value] : entry.codeBlocks)
            if (cache.insert(entry.subband->blockKey(entry.block, k), value, true))
                ++stored;
    }
}

} // namespace

int storeWX2Reply(PXIOStreamInf& in, WX2WvxletDBInfo& db, WX2BlockCache& cache,
                  const Encryption& cipher, std::uint64_t* stored, WX2PackageSource source) {
    std::uint64_t count = 0;
    const int status = statusOf([&] {
        WX2Msg package(std::uint32_t(db.bands()));
        if (package.read(in) != Status::Ok)
            return Status::WvxletPackageUnreadable;
        Staged staged;
        stageSections(package, db, cache, cipher, staged);
        bool misfit = false;
        for (auto& [id, entry] : staged) {
            if (checkBlock(cache, entry, source))
                continue;
            // Its header or its code blocks are not the image's: nothing of the block is kept.
            dropHeldBlock(cache, entry);
            misfit = true;
        }
        if (misfit)
            return Status::WvxletPackageUnreadable;
        storeStaged(staged, cache, count);
        return Status::Ok;
    });
    if (stored)
        *stored = count;
    return status;
}

} // namespace Parvix
