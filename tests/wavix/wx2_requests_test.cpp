#include "WX2Streaming.h"

#include "image/metadata/PXIMetadataDatabase.h"
#include "wavix/lock/Encryption.h"
#include "wavix/net/WX2MsgSecBlksNeed.h"
#include "wavix/net/WX2MsgSecBlockData.h"
#include "wavix/net/WX2PackageWriter.h"
#include "wavix/net/WX2ReplyIntake.h"
#include "wavix/net/WX2Requests.h"
#include "wavix/net/WX2WvxletDBInfo.h"
#include "wavix/wx2/WX2BlockCache.h"
#include "wavix/wx2/WX2Subband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace Parvix::test {
namespace {

using fixtures::Bytes;

// A streamed database of one subband grid over an image, with its cache.
struct Streamed {
    std::unique_ptr<WX2BlockCache> cache;
    PXIMetadataDatabase metadata;
    std::shared_ptr<WX2WvxletDBInfo> db;

    Streamed(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t bands,
             std::uint32_t subband, std::vector<std::uint32_t> widths,
             std::vector<std::uint32_t> heights, std::uint32_t codeBlock,
             std::uint32_t capacity = 10000)
        : cache(std::make_unique<WX2BlockCache>(capacity)) {
        WX2Msg schema;
        auto props = std::make_unique<WX2MsgSecImgProps>();
        props->width = width;
        props->height = height;
        props->bandCount = bands;
        props->levelCount = levels;
        props->version = {1, 1, 0};
        props->codeBlockSizes.assign(levels + 1, {codeBlock, codeBlock});
        schema.append(std::move(props));
        auto grid = std::make_unique<WX2MsgSecSubband>();
        grid->subbandIndex = subband;
        grid->columnWidths = std::move(widths);
        grid->rowHeights = std::move(heights);
        schema.append(std::move(grid));
        db = std::make_shared<WX2WvxletDBInfo>(*cache, metadata);
        EXPECT_EQ(db->loadSchema(schema), Status::Ok);
    }

    void put(std::uint16_t subband, std::uint16_t block, std::int32_t codeBlock,
             bool noData = false) {
        std::shared_ptr<const WX2BlockValue> value;
        if (codeBlock != kWX2HeaderCodeBlock)
            value = std::make_shared<WX2CodeBlockValue>(
                std::vector<std::vector<std::uint8_t>>(std::size_t(db->bands()), {1, 2, 3}));
        else if (noData)
            value = std::make_shared<WX2BlockHeaderValue>();
        else
            value = std::make_shared<WX2BlockHeaderValue>(
                std::vector<WX2HeaderBand>(std::size_t(db->bands())));
        ASSERT_TRUE(cache->insert({subband, block, codeBlock}, std::move(value), true));
    }
};

// Subband 7 of a 256 x 256 image of 3 levels is 128 x 128: 4 x 4 blocks of 32, each 4 x 4 code
// blocks of 8. Block 12 is row 3, column 0; its code blocks 4 and 5 cover x 0-15, y 104-111.
Streamed subbandSeven() {
    return Streamed(256, 256, 3, 1, 7, {32, 32, 32, 32}, {32, 32, 32, 32}, 8);
}

struct Sections {
    int status = Status::Ok;
    bool written = false;
    // Type 8 lists by subband, type 9 lists by block, in package order.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> headers;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> codeBlocks;
};

Sections requestSections(PXIODynamicMemStream& out, int status) {
    Sections got;
    got.status = status;
    got.written = out.tell() > 0;
    if (!got.written)
        return got;
    const Bytes bytes = fixtures::contentOf(out);
    auto in = fixtures::memoryStreamWith(bytes);
    WX2Msg package;
    EXPECT_EQ(package.read(*in), Status::Ok);
    for (const auto& s : package.sections()) {
        const auto& need = static_cast<const WX2MsgSecBlksNeed&>(*s);
        (s->sectionType() == kWX2SecBlocksNeeded ? got.headers : got.codeBlocks)
            .push_back({need.index, need.list});
    }
    return got;
}

Sections blocksRequest(Streamed& s, int subband, const WX2Rect& region, std::uint32_t budget = -1) {
    WX2Subband leaf;
    leaf.leafNumber = subband;
    leaf.region = region;
    auto out = fixtures::memoryStreamWith({});
    const int status = buildWX2BlocksRequest(*out, *s.db, *s.cache, leaf, budget);
    return requestSections(*out, status);
}

using Lists = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;

struct BuilderCase {
    const char* name;
    std::function<void(Streamed&)> held;
    Lists headers;
    Lists codeBlocks;
};

const BuilderCase kBuilderCases[] = {
    {"header and code blocks missing", [](Streamed&) {}, {{7, {12}}}, {{12, {4, 5}}}},
    {"header held", [](Streamed& s) { s.put(7, 12, -1); }, {{7, {}}}, {{12, {4, 5}}}},
    {"code block 4 held", [](Streamed& s) { s.put(7, 12, 4); }, {{7, {12}}}, {{12, {5}}}},
    // An evicted header comes back even though every code block is held.
    {"header evicted",
     [](Streamed& s) {
         s.put(7, 12, 4);
         s.put(7, 12, 5);
     },
     {{7, {12}}},
     {}},
    {"everything held",
     [](Streamed& s) {
         s.put(7, 12, -1);
         s.put(7, 12, 4);
         s.put(7, 12, 5);
     },
     {},
     {}},
    {"a block without data", [](Streamed& s) { s.put(7, 12, -1, true); }, {}, {}},
};

TEST(WX2RequestBuilder, NamesTheMissingHeadersAndCodeBlocks) {
    for (const BuilderCase& c : kBuilderCases) {
        SCOPED_TRACE(c.name);
        Streamed s = subbandSeven();
        c.held(s);
        const Sections got = blocksRequest(s, 7, {0, 104, 15, 111});
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.written, !c.headers.empty());
        EXPECT_EQ(got.headers, c.headers);
        EXPECT_EQ(got.codeBlocks, c.codeBlocks);
    }
}

TEST(WX2RequestBuilder, AFullyCachedSceneGives32006AndRefreshesItsEntries) {
    Streamed s(24, 8, 3, 1, 0, {3}, {1}, 8, 4);
    s.put(0, 0, -1);
    s.put(0, 0, 0);
    s.put(9, 9, -1); // older than the scene's entries after the walk
    auto out = fixtures::memoryStreamWith({});
    EXPECT_EQ(buildWX2SceneRequest(*out, *s.db, *s.cache, {0, 0, 2, 0}, 3, -1),
              Status::WvxletNothingMissing);
    EXPECT_EQ(out->tell(), 0);
    s.put(8, 8, -1);
    s.put(8, 9, -1); // evicts the least recently used: (9, 9)
    EXPECT_EQ(s.cache->findIndex({9, 9, -1}), -1);
    EXPECT_NE(s.cache->findIndex({0, 0, 0}), -1);
}

// The image rectangle at a level ends at ((w - 1) >> l): 24 wide at level 3 is 3 columns, 25
// wide is 4, and the fourth must be asked for.
TEST(WX2RequestBuilder, TheLastColumnOfAnOddWidthIsRequested) {
    struct Case {
        std::uint32_t width;
        std::vector<std::uint32_t> columns;
        std::vector<std::uint32_t> blocks;
    };
    for (const Case& c : {Case{24, {1, 1, 1}, {0, 1, 2}}, Case{25, {1, 1, 1, 1}, {0, 1, 2, 3}}}) {
        SCOPED_TRACE(c.width);
        Streamed s(c.width, 8, 3, 1, 0, c.columns, {1}, 8);
        auto out = fixtures::memoryStreamWith({});
        const Sections got = requestSections(
            *out, buildWX2SceneRequest(*out, *s.db, *s.cache, {0, 0, 100, 100}, 3, -1));
        ASSERT_EQ(got.status, Status::Ok);
        EXPECT_EQ(got.headers, (Lists{{0, c.blocks}}));
        auto outside = fixtures::memoryStreamWith({});
        EXPECT_EQ(buildWX2SceneRequest(*outside, *s.db, *s.cache,
                                       {std::int64_t(c.blocks.size()), 0, 100, 0}, 3, -1),
                  Status::WvxletSceneOutside);
    }
}

TEST(WX2RequestBuilder, AScenePastTheCapacityGrowsTheCacheWithItsValues) {
    // 4 blocks and 4 code blocks against a capacity of 4.
    Streamed s(25, 8, 3, 1, 0, {1, 1, 1, 1}, {1}, 8, 4);
    s.put(0, 0, 0);
    const Sections got = blocksRequest(s, 0, {0, 0, 3, 0});
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(s.cache->capacity(), 16u);
    EXPECT_NE(s.cache->findIndex({0, 0, 0}), -1);
    EXPECT_EQ(got.codeBlocks, (Lists{{1, {0}}, {2, {0}}, {3, {0}}}));
}

TEST(WX2RequestBuilder, AScenePastTheCeilingIsTooLarge) {
    // 255 x 255 blocks of 4 x 4 code blocks of 1: over a million entries.
    Streamed s(1020, 1020, 0, 1, 0, std::vector<std::uint32_t>(255, 4),
               std::vector<std::uint32_t>(255, 4), 1, 100);
    const Sections got = blocksRequest(s, 0, {0, 0, 1019, 1019});
    EXPECT_EQ(got.status, kWX2SceneTooLarge);
    EXPECT_FALSE(got.written);
    EXPECT_EQ(s.cache->capacity(), 100u);
}

TEST(WX2RequestBuilder, ABudgetThatCutsEverySectionIsTooLarge) {
    Streamed s = subbandSeven();
    EXPECT_EQ(blocksRequest(s, 7, {0, 104, 15, 111}, 30).status, kWX2SceneTooLarge);
    EXPECT_EQ(blocksRequest(s, 7, {0, 104, 15, 111}, 200).status, Status::Ok);
}

// Code blocks of 8 x 8 under the one-code table the replies' headers get by default (code 0 a
// run of 8 zeros, so that one byte of 0 bits codes the 64 exactly): one that codes zeros as an
// empty code block does, one that codes them in symbols, and one of one bits only, a code the
// table does not define. Each is followed by the two bytes a decoder may read past it.
const Bytes kEmptyCodeBlock{0xFF, 0xA3, 0xFF, 0xD9};
const Bytes kZeroRuns{0xFF, 0xA3, 0x00, 0xFF, 0xD9};
const Bytes kUndefinedCode{0xFF, 0xA3, 0xFF, 0x00, 0xFF, 0xD9};

// Reply packages for the intake, built from sections.
struct Reply {
    WX2Msg package{1};
    Reply& index(std::uint8_t type, std::uint32_t i) {
        package.append(std::make_unique<WX2MsgSecIndex>(type, i));
        return *this;
    }
    Reply& header(std::uint32_t block, std::vector<std::uint8_t> values = {8}) {
        auto s = std::make_unique<WX2MsgSecBigBlkData>();
        s->blockIndex = block;
        s->empty = false;
        s->bands.resize(1);
        s->bands[0].empty = false;
        s->bands[0].counts[0] = std::uint8_t(values.size());
        s->bands[0].values = std::move(values);
        s->bands[0].step = 2.0f;
        package.append(std::move(s));
        return *this;
    }
    Reply& noDataHeader(std::uint32_t block) {
        auto s = std::make_unique<WX2MsgSecBigBlkData>();
        s->blockIndex = block;
        package.append(std::move(s));
        return *this;
    }
    Reply& codeBlock(std::int32_t k, std::vector<std::uint8_t> bytes = kZeroRuns) {
        auto s = std::make_unique<WX2MsgSecRecData>();
        s->codeBlockIndex = k;
        s->bands = {std::move(bytes)};
        package.append(std::move(s));
        return *this;
    }
};

struct IntakeCase {
    const char* name;
    std::function<void(Reply&)> make;
    std::vector<WX2BlockKey> stored;
};

const IntakeCase kIntakeCases[] = {
    {"a header and its code block",
     [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).header(12).codeBlock(4); },
     {{7, 12, -1}, {7, 12, 4}}},
    {"a header and a code block after a block index",
     [](Reply& r) {
         r.index(kWX2SecSubbandIndex, 7).header(3).index(kWX2SecBlockIndex, 3).codeBlock(15);
     },
     {{7, 3, -1}, {7, 3, 15}}},
    {"a code block before any block",
     [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).codeBlock(4); },
     {}},
    {"no subband", [](Reply& r) { r.header(12).codeBlock(4); }, {}},
    {"a subband the schema lacks",
     [](Reply& r) { r.index(kWX2SecSubbandIndex, 6).header(0).codeBlock(0); },
     {}},
    {"a subband past 16 bits",
     [](Reply& r) { r.index(kWX2SecSubbandIndex, 65543).header(0).codeBlock(0); },
     {}},
    {"a block past the grid",
     [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).header(16).codeBlock(0); },
     {}},
    {"a block past 16 bits",
     [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).index(kWX2SecBlockIndex, 65548).codeBlock(0); },
     {}},
    {"a code block past the block's",
     [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).header(12).codeBlock(16); },
     {{7, 12, -1}}},
};

TEST(WX2ReplyIntake, StoresOnlyWhatTheSchemaHas) {
    const Encryption noKey;
    for (const IntakeCase& c : kIntakeCases) {
        SCOPED_TRACE(c.name);
        Streamed s = subbandSeven();
        Reply r;
        c.make(r);
        auto in = fixtures::memoryStreamWith(packageBytes(r.package));
        std::uint64_t stored = 0;
        ASSERT_EQ(storeWX2Reply(*in, *s.db, *s.cache, noKey, &stored), Status::Ok);
        EXPECT_EQ(stored, c.stored.size());
        EXPECT_EQ(s.cache->count(), c.stored.size());
        for (const WX2BlockKey& key : c.stored)
            EXPECT_NE(s.cache->findIndex(key), -1);
    }
}

// Packages, one after another, into one cache of subband 7 of 4 x 4 blocks of 4 x 4 code
// blocks: whether each is taken, what it stores, and what the cache holds of each block after
// it (its header, then its code blocks held).
struct IntakeStep {
    const char* name;
    WX2PackageSource source;
    std::function<void(Reply&)> make;
    int status;
    std::uint64_t stored;
    std::map<std::uint32_t, std::pair<bool, std::vector<std::int32_t>>> held;
};

void runIntakeSteps(const std::vector<IntakeStep>& steps) {
    Streamed s = subbandSeven();
    for (const IntakeStep& step : steps) {
        SCOPED_TRACE(step.name);
        Reply r;
        step.make(r);
        auto in = fixtures::memoryStreamWith(packageBytes(r.package));
        std::uint64_t stored = 99;
        EXPECT_EQ(storeWX2Reply(*in, *s.db, *s.cache, Encryption(), &stored, step.source),
                  step.status);
        EXPECT_EQ(stored, step.stored);
        for (const auto& [index, want] : step.held) {
            SCOPED_TRACE(index);
            const auto block = std::uint16_t(index);
            const auto key = [block](std::int32_t k) { return WX2BlockKey{7, block, k}; };
            EXPECT_EQ(s.cache->findIndex(key(kWX2HeaderCodeBlock)) >= 0, want.first);
            std::vector<std::int32_t> codeBlocks;
            for (std::int32_t k = 0; k < 16; ++k)
                if (s.cache->findIndex(key(k)) >= 0)
                    codeBlocks.push_back(k);
            EXPECT_EQ(codeBlocks, want.second);
        }
    }
}

constexpr WX2PackageSource kReply = WX2PackageSource::reply;
constexpr WX2PackageSource kCopy = WX2PackageSource::localCopy;

// A request names only what the cache lacks: a section about what it holds is no answer and
// replaces nothing.
TEST(WX2ReplyIntake, WhatTheCacheHoldsIsNoAnswer) {
    Streamed s = subbandSeven();
    for (const auto& [values, bytes, stored] :
         {std::tuple{Bytes{8}, kZeroRuns, 2}, std::tuple{Bytes{7}, kEmptyCodeBlock, 0}}) {
        Reply r;
        r.index(kWX2SecSubbandIndex, 7).header(12, values).codeBlock(4, bytes);
        auto in = fixtures::memoryStreamWith(packageBytes(r.package));
        std::uint64_t count = 99;
        EXPECT_EQ(storeWX2Reply(*in, *s.db, *s.cache, Encryption(), &count), Status::Ok);
        EXPECT_EQ(count, std::uint64_t(stored));
    }
    const auto header =
        std::dynamic_pointer_cast<const WX2BlockHeaderValue>(s.cache->find({7, 12, -1}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->bands()[0].values, std::vector<std::uint8_t>{8});
    const auto code = std::dynamic_pointer_cast<const WX2CodeBlockValue>(s.cache->find({7, 12, 4}));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->bands()[0], kZeroRuns);
}

// A cache keeps only what decodes. A reply whose code block does not fit its block's header, from
// the reply or held (bytes missing for a band the header codes, or that do not decode under its
// table), is malformed: nothing of it is stored, and the held header and code blocks of that
// block go too. Beside them, look-alikes that are sound: code blocks of zeros, and a block
// without data whose code blocks hold nothing.
TEST(WX2ReplyIntake, AReplyWhoseCodeBlocksDoNotDecodeIsMalformed) {
    runIntakeSteps({
        {"a code block of zero runs and one coded empty",
         kReply,
         [](Reply& r) {
             r.index(kWX2SecSubbandIndex, 7).header(12).codeBlock(4).codeBlock(5, kEmptyCodeBlock);
         },
         Status::Ok,
         3,
         {{12, {true, {4, 5}}}}},
        {"a block without data, its code block without bytes",
         kReply,
         [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).noDataHeader(2).codeBlock(0, {}); },
         Status::Ok,
         2,
         {{2, {true, {0}}}}},
        {"an undefined code beside sound blocks",
         kReply,
         [](Reply& r) {
             r.index(kWX2SecSubbandIndex, 7)
                 .header(0)
                 .codeBlock(0)
                 .header(1)
                 .codeBlock(0, kUndefinedCode)
                 .codeBlock(1);
         },
         Status::WvxletPackageUnreadable,
         0,
         {{0, {false, {}}}, {1, {false, {}}}}},
        {"runs of 9 zeros, the last past the code block's end",
         kReply,
         [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).header(6, {9}).codeBlock(0); },
         Status::WvxletPackageUnreadable,
         0,
         {{6, {false, {}}}}},
        {"no FF A3",
         kReply,
         [](Reply& r) {
             r.index(kWX2SecSubbandIndex, 7).header(3).codeBlock(0, {1, 2, 3, 4});
         },
         Status::WvxletPackageUnreadable,
         0,
         {{3, {false, {}}}}},
        {"a code block without bytes of a coded band",
         kReply,
         [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).header(3).codeBlock(0, {}); },
         Status::WvxletPackageUnreadable,
         0,
         {{3, {false, {}}}}},
        {"a code block that does not fit the held header drops the held block",
         kReply,
         [](Reply& r) {
             r.index(kWX2SecSubbandIndex, 7)
                 .index(kWX2SecBlockIndex, 12)
                 .codeBlock(6, kUndefinedCode);
         },
         Status::WvxletPackageUnreadable,
         0,
         {{12, {false, {}}}}},
        {"a code block of a block whose header is neither held nor sent",
         kReply,
         [](Reply& r) {
             r.index(kWX2SecSubbandIndex, 7).index(kWX2SecBlockIndex, 12).codeBlock(4);
         },
         Status::Ok,
         0,
         {{12, {false, {}}}}},
        {"the block asked for again comes whole",
         kReply,
         [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).header(12).codeBlock(4).codeBlock(6); },
         Status::Ok,
         3,
         {{12, {true, {4, 6}}}}},
    });
}

// A local copy may hold what older builds kept from replies that did not decode: such a copy is
// refused whole, since its other blocks may be another image's that decode by chance. Code
// blocks whose header a copy lacks are stored, and checked when a header comes for them: those
// that do not fit it are dropped, to be asked for again, and the header and the others stay;
// whether the cache holds fewer entries than the block may have code blocks (its table is walked)
// or more (each code block is looked up).
TEST(WX2ReplyIntake, ACopyHoldingABlockThatDoesNotDecodeIsRefused) {
    const auto copy = [](bool misfit) {
        return [misfit](Reply& r) {
            r.index(kWX2SecSubbandIndex, 7).header(0).codeBlock(0);
            if (misfit)
                r.header(1).codeBlock(0).codeBlock(1, kUndefinedCode);
            r.index(kWX2SecBlockIndex, 2)
                .codeBlock(0)
                .codeBlock(1, kUndefinedCode)
                .codeBlock(2, {});
        };
    };
    for (const bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "more entries than a block's code blocks" : "few entries");
        std::vector<IntakeStep> steps = {
            {"a block whose code block does not decode",
             kCopy,
             copy(true),
             Status::WvxletPackageUnreadable,
             0,
             {{0, {false, {}}}, {1, {false, {}}}, {2, {false, {}}}}},
            {"a sound block, and code blocks without their header",
             kCopy,
             copy(false),
             Status::Ok,
             5,
             {{0, {true, {0}}}, {2, {false, {0, 1, 2}}}}},
            {"the header of the block whose code blocks came without it",
             kReply,
             [](Reply& r) { r.index(kWX2SecSubbandIndex, 7).header(2); },
             Status::Ok,
             1,
             {{2, {true, {0}}}}},
        };
        if (filled)
            steps.insert(steps.begin() + 2, {"other blocks whole",
                                             kReply,
                                             [](Reply& r) {
                                                 r.index(kWX2SecSubbandIndex, 7);
                                                 for (std::uint32_t block = 4; block < 6; ++block) {
                                                     r.header(block);
                                                     for (std::int32_t k = 0; k < 16; ++k)
                                                         r.codeBlock(k);
                                                 }
                                             },
                                             Status::Ok,
                                             34,
                                             {}});
        runIntakeSteps(steps);
    }
}

TEST(WX2ReplyIntake, AnUnreadablePackageStoresNothing) {
    Streamed s = subbandSeven();
    Reply r;
    r.index(kWX2SecSubbandIndex, 7).header(12).codeBlock(4);
    Bytes bytes = packageBytes(r.package);
    bytes.resize(bytes.size() - 3);
    auto in = fixtures::memoryStreamWith(bytes);
    std::uint64_t stored = 9;
    EXPECT_EQ(storeWX2Reply(*in, *s.db, *s.cache, Encryption(), &stored),
              Status::WvxletPackageUnreadable);
    EXPECT_EQ(stored, 0u);
    EXPECT_EQ(s.cache->count(), 0u);
}

Bytes enciphered(const Encryption& cipher, Bytes bytes) {
    cipher.encrypt(bytes.data(), bytes.size());
    return bytes;
}

// A locked image's tables and code-block bytes travel enciphered; the cache holds them plain.
TEST(WX2ReplyIntake, DeciphersTablesAndCodeBlocks) {
    Encryption cipher;
    const std::uint8_t key[] = {1, 2, 3, 4, 5, 6, 7, 8};
    cipher.setKey(key, sizeof key);
    Streamed s = subbandSeven();
    // Three codes of two bits, each a run of zeros: one of each fills the 64 of the code block,
    // and two 1 bits pad their byte.
    const Bytes values{10, 20, 34};
    const Bytes bytes{0xFF, 0xA3, 0x1B, 0xFF, 0xD9};
    Reply r;
    r.index(kWX2SecSubbandIndex, 7)
        .header(12, enciphered(cipher, values))
        .codeBlock(4, enciphered(cipher, bytes));
    auto& header = static_cast<WX2MsgSecBigBlkData&>(*r.package.sections()[1]);
    std::array<std::uint8_t, 16> counts{};
    counts[1] = 3;
    header.bands[0].counts = counts;
    cipher.encrypt(header.bands[0].counts.data(), 16);
    auto in = fixtures::memoryStreamWith(packageBytes(r.package));
    ASSERT_EQ(storeWX2Reply(*in, *s.db, *s.cache, cipher), Status::Ok);
    const auto held =
        std::dynamic_pointer_cast<const WX2BlockHeaderValue>(s.cache->find({7, 12, -1}));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->bands()[0].counts, counts);
    EXPECT_EQ(held->bands()[0].values, values);
    const auto code = std::dynamic_pointer_cast<const WX2CodeBlockValue>(s.cache->find({7, 12, 4}));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->bands()[0], bytes);
}

// The local copy is written as the wire carries it, and only what is held: loading it into a
// fresh cache gives the same entries, deciphered once, and no code block that never came.
TEST(WX2PackageWriter, LocalCopyReloadsToTheSameEntries) {
    Encryption cipher;
    const std::uint8_t key[] = {9, 8, 7, 6, 5};
    cipher.setKey(key, sizeof key);
    Streamed s = subbandSeven();
    s.put(7, 12, -1);
    s.put(7, 12, 5);
    s.put(7, 3, 0); // a code block whose header was evicted
    s.put(7, 1, -1, true);
    WX2PackageWriter writer(*s.db, cipher);
    auto out = fixtures::memoryStreamWith({});
    ASSERT_EQ(writer.begin(), Status::Ok);
    ASSERT_EQ(writer.run(*out), Status::Ok);
    ASSERT_EQ(writer.end(), Status::Ok);
    const Bytes copy = fixtures::contentOf(*out);
    // The code-block bytes travel enciphered: 1 2 3 is not in the copy as it is held.
    const Bytes plain{1, 2, 3};
    EXPECT_EQ(std::search(copy.begin(), copy.end(), plain.begin(), plain.end()), copy.end());

    Streamed fresh = subbandSeven();
    auto in = fixtures::memoryStreamWith(copy);
    std::uint64_t stored = 0;
    ASSERT_EQ(storeWX2Reply(*in, *fresh.db, *fresh.cache, cipher, &stored, kCopy), Status::Ok);
    EXPECT_EQ(stored, 4u);
    for (const WX2BlockKey& key : std::vector<WX2BlockKey>{{7, 12, -1}, {7, 12, 5}, {7, 3, 0}}) {
        EXPECT_NE(fresh.cache->findIndex(key), -1);
    }
    EXPECT_EQ(fresh.cache->findIndex({7, 12, 4}), -1);
    const auto code =
        std::dynamic_pointer_cast<const WX2CodeBlockValue>(fresh.cache->find({7, 12, 5}));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->bands()[0], (Bytes{1, 2, 3}));
    const auto noData =
        std::dynamic_pointer_cast<const WX2BlockHeaderValue>(fresh.cache->find({7, 1, -1}));
    ASSERT_TRUE(noData);
    EXPECT_FALSE(noData->hasData());
}

} // namespace
} // namespace Parvix::test
