// A streamed WX2 image decoded strip by strip from a block cache too small for the view: before
// each strip other downloads evict all they can, and then what the strip is first to need
// arrives. The code blocks a strip stops inside, and the headers of the blocks the decode has
// met, must still be there for the strips below, or the decode resumes into other bytes.
#include "WX2Decode.h"
#include "WX2Streaming.h"

#include "image/metadata/PXIMetadataDatabase.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/wx2/WX2BlockCache.h"
#include "wavix/wx2/WX2Subband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

namespace Parvix::test {
namespace {

using KeyTuple = std::tuple<std::uint16_t, std::uint16_t, std::int32_t>;
using KeySet = std::set<KeyTuple>;

WX2BlockKey keyOfTuple(const KeyTuple& t) {
    return {std::get<0>(t), std::get<1>(t), std::get<2>(t)};
}

WX2Rect meetOf(const WX2Rect& a, const WX2Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// What the leaves of a strip's tree read: for every block meeting a leaf its header, and the
// code blocks meeting the leaf.
KeySet keysOfStrip(WX2WvxletDBInfo& db, const WX2Rect& strip) {
    KeySet keys;
    const auto tree =
        buildSubbandTree({db.width(), db.height(), db.levels(), db.bands()}, strip, 0);
    for (WX2Subband* leaf = firstLeaf(*tree); leaf; leaf = nextLeaf(*leaf)) {
        WX2WvxletSubbandInfo* info = db.streamedSubband(std::size_t(leaf->leafNumber));
        if (!info || leaf->regionEmpty())
            continue;
        const auto [cw, ch] = info->codeBlockSize();
        const auto subband = std::uint16_t(info->number());
        for (std::uint32_t j = 0; j < info->blockCount(); ++j) {
            const WX2Rect& block = info->blockRect(j);
            const WX2Rect r = meetOf(block, leaf->region);
            if (r.x1 < r.x0 || r.y1 < r.y0)
                continue;
            keys.insert({subband, std::uint16_t(j), kWX2HeaderCodeBlock});
            const std::int64_t across = (block.width() + cw - 1) / cw;
            for (std::int64_t row = (r.y0 - block.y0) / ch; row <= (r.y1 - block.y0) / ch; ++row)
                for (std::int64_t col = (r.x0 - block.x0) / cw; col <= (r.x1 - block.x0) / cw;
                     ++col)
                    keys.insert({subband, std::uint16_t(j), std::int32_t(row * across + col)});
        }
    }
    return keys;
}

std::size_t codeBlocksIn(const KeySet& keys) {
    return std::size_t(std::count_if(keys.begin(), keys.end(), [](const KeyTuple& k) {
        return std::get<2>(k) != kWX2HeaderCodeBlock;
    }));
}

struct EvictionCase {
    const char* name;
    ImageCase image;
    int stripHeight;
};

void PrintTo(const EvictionCase& c, std::ostream* os) {
    *os << c.name;
}

class WX2StreamedDecode : public ::testing::TestWithParam<EvictionCase> {};

TEST_P(WX2StreamedDecode, EvictionsBetweenStripsLeaveTheStartedBlocksAndTheFilesPixels) {
    const EvictionCase c = GetParam();
    const Fixture f = makeFixture(c.image);
    testserver::WX2TestServer server({f.served});
    DirectConnection connection(server);
    // Everything of the image, in an ample cache: where each strip's new blocks come from.
    StageRef<WX2letImageReader> ample = openStreamed(server);
    ASSERT_EQ(downloadScene(*ample, connection, wholeAt(*ample, 0)), Status::Ok);
    WX2BlockCache& source = *ample->blockCache();

    std::unique_ptr<PXIOStreamInf> schema;
    ASSERT_EQ(connection.requestSchema(schema), Status::Ok);
    ASSERT_EQ(schema->seek(0, PXSeekBegin), Status::Ok);
    WX2Msg package;
    ASSERT_EQ(package.read(*schema), Status::Ok);

    // The keys of each strip, and those no earlier strip reads.
    PXIMetadataDatabase probeMetadata;
    WX2BlockCache probeCache(16);
    WX2WvxletDBInfo probe(probeCache, probeMetadata);
    ASSERT_EQ(probe.loadSchema(package), Status::Ok);
    const WX2Rect view{0, 0, probe.width() - 1, probe.height() - 1};
    std::vector<KeySet> fresh;
    KeySet seen;
    std::size_t widest = 0;
    KeySet previous;
    for (std::int64_t y0 = 0; y0 <= view.y1; y0 += c.stripHeight) {
        const KeySet keys =
            keysOfStrip(probe, {view.x0, y0, view.x1, std::min(y0 + c.stripHeight - 1, view.y1)});
        KeySet both = keys;
        both.insert(previous.begin(), previous.end());
        widest = std::max(widest, codeBlocksIn(both));
        KeySet added;
        for (const KeyTuple& k : keys)
            if (seen.insert(k).second)
                added.insert(k);
        fresh.push_back(std::move(added));
        previous = keys;
    }
    // Room for the headers of the whole view and the code blocks of two strips, which holds
    // what the decode has pinned and what a strip is first to need, but not the view.
    const std::size_t headers = seen.size() - codeBlocksIn(seen);
    const auto capacity = std::uint32_t(headers + widest);
    ASSERT_LT(capacity, seen.size());

    WX2BlockCache cache(capacity);
    PXIMetadataDatabase metadata;
    auto db = std::make_shared<WX2WvxletDBInfo>(cache, metadata);
    ASSERT_EQ(db->loadSchema(package), Status::Ok);
    const auto beforeStrip = [&](int strip) {
        // Another download fills the cache with blocks of other subbands.
        for (std::uint32_t n = 0; n < capacity; ++n)
            (void)cache.insert({0xFFFF, std::uint16_t(n), strip},
                               std::make_shared<WX2BlockHeaderValue>(), true);
        // The ample cache lacks only what the server does not have (code blocks of blocks
        // without data).
        for (const KeyTuple& k : fresh[std::size_t(strip)]) {
            if (auto value = source.find(keyOfTuple(k))) {
                EXPECT_TRUE(cache.insert(keyOfTuple(k), std::move(value), true));
            }
        }
    };
    WX2Decoder decoder(*db);
    const WX2Pixels got = wx2DecodeRect(decoder, *db, view, 0, c.stripHeight, nullptr, beforeStrip);
    const WX2Pixels want = wx2DecodeAll(*wx2Database(f.file), 0, c.stripHeight);
    ASSERT_EQ(got.status, Status::Ok);
    ASSERT_EQ(want.status, Status::Ok);
    EXPECT_TRUE(got.samples == want.samples);
    EXPECT_GT(wx2Psnr(got.samples, f.picture.samples), 30.0);

    // The scene has ended: nothing of the view is held against the next download.
    for (std::uint32_t n = 0; n < capacity; ++n)
        (void)cache.insert({0xFFFE, std::uint16_t(n), 0}, std::make_shared<WX2BlockHeaderValue>(),
                           true);
    for (const KeyTuple& k : seen)
        EXPECT_EQ(cache.findIndex(keyOfTuple(k)), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Strips, WX2StreamedDecode,
    ::testing::Values(EvictionCase{"grey_rows_of_1", {"grey", 1, 65, 41, 2, 8, true, false}, 1},
                      EvictionCase{"grey_rows_of_3", {"grey", 1, 65, 41, 2, 8, true, false}, 3},
                      EvictionCase{"rgb_rows_of_7", {"rgb", 3, 41, 53, 3, 8, true, false}, 7},
                      EvictionCase{
                          "rgb_wide_rows_of_5", {"rgb", 3, 97, 33, 1, 16, true, false}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Parvix::test
