// The Wvxlet package: section bytes, the blocks-needed runs, the metadata record, the budgeted
// write, and packages whose counts and lengths claim more than they hold.
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataEntry.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/StreamBytes.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecBlksNeed.h"
#include "wavix/net/WX2MsgSecBlockData.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2MsgSecMetadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::contentOf;
using fixtures::memoryStreamWith;

// Eighteen bytes that open every package written here; with the two-byte trailer they make up the
// whole twenty-byte empty package. Bytes 6 to 12 hold a text after its four-byte length of 7, so
// byte 11 is one of its letters.
const Bytes kHeader = {0xFF, 0x01, 0, 0, 0, 7, 'w', 'v', 'x', 'l', 'e', 't', 0, 3, 0, 0, 0, 0};
// Closes the package. A reader that finds no FF where the next section or this trailer should
// start fails with WvxletNoSectionMark, as the missing-trailer case shows.
const Bytes kTrailer = {0xFF, 0x02};

// Joins the parts in the order given, so a package reads left to right as header, sections and
// trailer.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Big-endian, most significant byte first: u32(300) gives 00 00 01 2C, the same order the section
// bodies below use for indices, counts and values.
Bytes u32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The default budget of 0xFFFFFFFF leaves no section out, as the budget test's case of that value
// expects all three back. A failed write is reported through EXPECT_TRUE, and the bytes written so
// far are still returned.
Bytes written(const WX2Msg& msg, std::uint32_t budget = std::uint32_t(-1)) {
    auto out = memoryStreamWith({});
    EXPECT_TRUE(msg.write(*out, budget));
    return contentOf(*out);
}

// One section on its own, without header or trailer, so the bytes start with FF and the section
// type.
Bytes sectionBytes(const WX2MsgSec& section) {
    auto out = memoryStreamWith({});
    EXPECT_TRUE(section.writeSection(*out));
    return contentOf(*out);
}

// Returns the reader's Status code; msg keeps whatever sections were read before a failure.
int readPackage(const Bytes& bytes, WX2Msg& msg) {
    auto in = memoryStreamWith(bytes);
    return msg.read(*in);
}

TEST(WvxletPackage, EmptyPackageIsTwentyBytes) {
    const Bytes bytes = written(WX2Msg());
    EXPECT_EQ(bytes, concat({kHeader, kTrailer}));
    WX2Msg back;
    EXPECT_EQ(readPackage(bytes, back), Status::Ok);
    EXPECT_TRUE(back.sections().empty());
}

// Body layout traced from the first case: index width code 1, index 7, list width code 1, a
// four-byte count of 4 values, then the runs 3–5 and 9–9 as first and last pairs. The count is of
// values, two per run, not of indices.
TEST(WvxletPackage, BlocksNeededListsTravelAsRuns) {
    struct Case {
        std::vector<std::uint32_t> list;
        std::uint32_t index;
        Bytes body; // after FF and the type; empty: only the widths and count are checked
        std::uint8_t listWidth;
        std::uint32_t count;
    };
    std::vector<std::uint32_t> singles;
    // 128 runs of one index below 256: the count of 256 values asks for the wider list.
    for (std::uint32_t i = 0; i < 128; ++i)
        singles.push_back(2 * i);
    // 300 needs list width code 2 and 0x10000 needs code 3, which stores four-byte values. The
    // empty list still writes width 1 and a count of 0.
    const std::vector<Case> cases = {
        {{3, 4, 5, 9}, 7, {1, 7, 1, 0, 0, 0, 4, 3, 5, 9, 9}, 1, 4},
        {{}, 300, {2, 0x01, 0x2C, 1, 0, 0, 0, 0}, 1, 0},
        {{300}, 5, {1, 5, 2, 0, 0, 0, 2, 0x01, 0x2C, 0x01, 0x2C}, 2, 2},
        {singles, 70000, {}, 2, 256},
        {{0x10000, 0x10001}, 1, {}, 3, 2},
    };
    for (const Case& c : cases) {
        WX2MsgSecBlksNeed section(kWX2SecCodeBlocksNeeded, c.index);
        section.list = c.list;
        const Bytes bytes = sectionBytes(section);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], kWX2SecCodeBlocksNeeded);
        if (!c.body.empty()) {
            EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.end()), c.body);
        }
        // The index takes 1, 2 or 4 bytes by its size, and the list width byte follows it: for
        // index 300 the index fills bytes 3 and 4, so the width is byte 5.
        const std::size_t indexBytes = c.index <= 0xFF ? 1 : c.index <= 0xFFFF ? 2 : 4;
        EXPECT_EQ(bytes[3 + indexBytes], c.listWidth);
        // sectionSize must give the written length exactly, not just a bound.
        EXPECT_EQ(std::int64_t(bytes.size()), section.sectionSize());

        WX2Msg msg;
        // A second section with the same values, because append takes ownership through a
        // unique_ptr while the stack section above serves the byte checks.
        auto copy = std::make_unique<WX2MsgSecBlksNeed>(kWX2SecCodeBlocksNeeded, c.index);
        copy->list = c.list;
        msg.append(std::move(copy));
        WX2Msg back;
        ASSERT_EQ(readPackage(written(msg), back), Status::Ok);
        ASSERT_EQ(back.sections().size(), 1u);
        // A reference dynamic_cast throws std::bad_cast if the reader built another section class,
        // which fails the test instead of reading the wrong object.
        const auto& read = dynamic_cast<const WX2MsgSecBlksNeed&>(*back.sections()[0]);
        EXPECT_EQ(read.sectionType(), kWX2SecCodeBlocksNeeded);
        EXPECT_EQ(read.index, c.index);
        EXPECT_EQ(read.list, c.list);
    }
}

// A list cut to a byte count keeps its longest head that fits, also where a longer head would
// need wider values; a list whose first index does not fit stays whole.
TEST(WvxletPackage, BlocksNeededListsCutToTheLongestHeadThatFits) {
    // The byte limit covers the whole section, FF and type included. For {3, 4, 5, 9} at index 7,
    // the nine fixed bytes (FF, type, two width codes, index and count) plus one byte per value
    // give 13 for two runs and 11 for the head {3, 4, 5}, which is a single run.
    struct Case {
        std::vector<std::uint32_t> list;
        std::int64_t bytes;
        std::size_t kept; // 0: the cut fails
    };
    std::vector<std::uint32_t> singles;
    for (std::uint32_t i = 0; i < 128; ++i)
        singles.push_back(2 * i);
    // 10 bytes fail because even {3} alone is a run of two values, 11 bytes. {200, 202} fits in 13
    // bytes, but adding 300 widens all six values to two bytes, 21. 127 singles take 254 one-byte
    // values, 263 bytes, while all 128 take 256 two-byte values, 521. The empty list is expected
    // to fail whatever the limit.
    const Case cases[] = {
        {{3, 4, 5, 9}, 13, 4}, {{3, 4, 5, 9}, 12, 3},    {{3, 4, 5, 9}, 11, 3},
        {{3, 4, 5, 9}, 10, 0}, {{200, 202, 300}, 20, 2}, {{200, 202, 300}, 21, 3},
        {singles, 520, 127},   {singles, 521, 128},      {{}, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.list.size() << " indices in " << c.bytes);
        WX2MsgSecBlksNeed section(kWX2SecCodeBlocksNeeded, 7);
        section.list = c.list;
        // True exactly for the cases that keep a head; on false the list is expected unchanged.
        EXPECT_EQ(section.cutToFit(c.bytes), c.kept > 0);
        const std::size_t size = c.kept > 0 ? c.kept : c.list.size();
        EXPECT_EQ(section.list, std::vector<std::uint32_t>(c.list.begin(),
                                                           c.list.begin() + std::ptrdiff_t(size)));
        if (c.kept > 0) {
            // A kept head must itself fit, not only be the longest candidate.
            EXPECT_LE(section.sectionSize(), c.bytes);
        }
    }
}

// Layout as the damaged cases use it: FF and type, four-byte width, height, band count and level
// count, a four-byte length of 3 with the three version bytes, a four-byte count, then eight bytes
// per code-block size: 2 + 16 + 7 + 4 + 5 × 8 = 69. Four levels take five sizes, since a count
// other than levels plus one is refused on read.
TEST(WvxletPackage, ImagePropertiesSizeFollowsLevels) {
    WX2MsgSecImgProps props;
    props.width = 100;
    props.height = 60;
    props.bandCount = 3;
    props.levelCount = 4;
    props.version = {1, 1, 7};
    props.codeBlockSizes = {{8, 8}, {16, 16}, {32, 16}, {64, 64}, {64, 32}};
    EXPECT_EQ(props.sectionSize(), 69);
    EXPECT_EQ(sectionBytes(props).size(), 69u);
}

// After the 20 bytes of header and trailer, the sections take 50, 40 and 10 bytes. A budget of 100
// holds 70 but not 110, and the 10-byte section that would still fit in 80 is left out too. 69
// keeps none, 70 keeps one, and 120 holds all three exactly. A budget of 19, below header and
// trailer alone, is expected to keep all three.
TEST(WvxletPackage, BudgetLeavesOutFromTheFirstSectionThatDoesNotFit) {
    // One band: a code-block section takes 10 bytes plus its band's bytes.
    WX2Msg msg(1);
    for (const std::size_t bytes : {40, 30, 0}) {
        auto section = std::make_unique<WX2MsgSecRecData>();
        // One band of `bytes` copies of 0x5A; the empty third band still costs the section's own
        // 10 bytes.
        section->bands = {std::vector<std::uint8_t>(bytes, 0x5A)};
        EXPECT_EQ(section->sectionSize(), std::int64_t(10 + bytes));
        msg.append(std::move(section));
    }
    struct Case {
        std::uint32_t budget;
        std::size_t sections;
    };
    for (const Case c : {Case{100, 1}, Case{69, 0}, Case{70, 1}, Case{120, 3},
                         Case{std::uint32_t(-1), 3}, Case{19, 3}}) {
        // The band count is passed in to match the writer's, as this package has no
        // image-properties section.
        WX2Msg back(1);
        ASSERT_EQ(readPackage(written(msg, c.budget), back), Status::Ok) << c.budget;
        EXPECT_EQ(back.sections().size(), c.sections) << c.budget;
    }
}

// PXIMetadataEntry takes an array of values; this one-element array gives a single ASCII value.
PXIMetadataEntry textEntry(const char* name, const char* text) {
    const char* texts[] = {text};
    return PXIMetadataEntry(name, PXMetadataAscii, texts);
}

// The expected bytes skip the first six (FF, type and a four-byte record count) and start at the
// record. Texts carry a length that counts the terminating zero, 3 for "hi" and 2 for the name
// "A"; the int16 value −2 is written big-endian as FF FE.
TEST(WvxletPackage, MetadataRecordBytes) {
    struct Case {
        PXIMetadataEntry entry;
        Bytes bytes;
    };
    const std::int16_t minusTwo = -2;
    const Case cases[] = {
        {textEntry("A", "hi"),
         concat(
             {u32(1), u32(1), {5}, u32(3), {'h', 'i', 0}, u32(2), {'A', 0}, {1}, u32(1), u32(1)})},
        {PXIMetadataEntry("B", PXMetadataInt16, &minusTwo),
         concat({u32(1), u32(1), {9, 0xFF, 0xFE}, u32(2), {'B', 0}, {1}, u32(1), u32(1)})},
    };
    for (const Case& c : cases) {
        WX2MsgSecMetadata section;
        ASSERT_EQ(section.metadata.add(c.entry), Status::Ok);
        const Bytes bytes = sectionBytes(section);
        EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.end()), c.bytes);
    }
}

// Eight sections of six classes in one package. The reader must rebuild them in order and take the
// band count of 2 from the image properties, which the code-block section at the end reads its two
// bands by.
TEST(WvxletPackage, SectionsRoundTrip) {
    WX2Msg msg;
    auto props = std::make_unique<WX2MsgSecImgProps>();
    props->width = 33;
    props->height = 17;
    props->bandCount = 2;
    props->levelCount = 1;
    props->version = {1, 1, 0};
    props->codeBlockSizes = {{8, 16}, {32, 64}};
    msg.append(std::move(props));

    auto meta = std::make_unique<WX2MsgSecMetadata>();
    // Six values for a 3 by 2 array; both dimensions and all six values must come back in order.
    const double reals[] = {1.5, -2.25, 3.0, 4.0, 5.5, 6.0};
    const int dims[] = {3, 2};
    // 0xFFFFFFFF checks that all 32 bits survive as unsigned.
    const std::uint32_t words[] = {7, 0xFFFFFFFF};
    ASSERT_EQ(meta->metadata.add(PXIMetadataEntry("array", PXMetadataFloat64, reals, 2, dims)),
              Status::Ok);
    ASSERT_EQ(meta->metadata.add(PXIMetadataEntry("vector", PXMetadataUInt32, words, 2)),
              Status::Ok);
    ASSERT_EQ(meta->metadata.add(textEntry("IMAGE::NO_DITHER", "yes")), Status::Ok);
    msg.append(std::move(meta));

    auto subband = std::make_unique<WX2MsgSecSubband>();
    subband->subbandIndex = 4;
    subband->ditherX = 0x1FF;
    subband->ditherY = 3;
    subband->columnWidths = {64, 64, 10};
    subband->rowHeights = {64, 20};
    msg.append(std::move(subband));
    msg.append(std::make_unique<WX2MsgSecIndex>(kWX2SecSubbandIndex, 4));
    msg.append(std::make_unique<WX2MsgSecIndex>(kWX2SecBlockIndex, 5));

    auto header = std::make_unique<WX2MsgSecBigBlkData>();
    header->blockIndex = 5;
    header->empty = false;
    WX2HeaderBand band;
    band.empty = false;
    band.counts[1] = 2;
    band.values = {3, 9};
    band.step = 0.375f;
    // The first band is left default and must read back empty; only the second carries counts,
    // values and step.
    header->bands = {WX2HeaderBand{}, band};
    msg.append(std::move(header));
    // A block-data section left at its defaults must read back as empty.
    auto noData = std::make_unique<WX2MsgSecBigBlkData>();
    noData->blockIndex = 6;
    msg.append(std::move(noData));
    auto code = std::make_unique<WX2MsgSecRecData>();
    code->codeBlockIndex = 12;
    // The empty first band must stay as an entry of its own, so the band vector keeps both.
    code->bands = {{}, {1, 2, 3}};
    msg.append(std::move(code));

    WX2Msg back;
    ASSERT_EQ(readPackage(written(msg), back), Status::Ok);
    EXPECT_EQ(back.bandCount(), 2u);
    ASSERT_EQ(back.sections().size(), 8u);
    const auto& p = dynamic_cast<const WX2MsgSecImgProps&>(*back.sections()[0]);
    EXPECT_EQ(p.width, 33u);
    EXPECT_EQ(p.height, 17u);
    EXPECT_EQ(p.version, (std::array<std::uint8_t, 3>{1, 1, 0}));
    EXPECT_EQ(p.codeBlockSizes,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{8, 16}, {32, 64}}));
    const auto& m = dynamic_cast<const WX2MsgSecMetadata&>(*back.sections()[1]);
    ASSERT_EQ(m.metadata.count(), 3);
    const PXIMetadataEntry* entry = nullptr;
    ASSERT_EQ(m.metadata.findByName("array", entry), Status::Ok);
    int numDims = 0;
    const int* readDims = nullptr;
    // arrayData hands back the dimensions through its out-parameters and the values as an untyped
    // pointer, cast here to the stored float64 type.
    const auto* values = static_cast<const double*>(entry->arrayData(numDims, readDims));
    ASSERT_EQ(numDims, 2);
    EXPECT_EQ(readDims[0], 3);
    EXPECT_EQ(readDims[1], 2);
    EXPECT_EQ(std::vector<double>(values, values + 6), std::vector<double>(reals, reals + 6));
    ASSERT_EQ(m.metadata.findByName("vector", entry), Status::Ok);
    int length = 0;
    const auto* readWords = static_cast<const std::uint32_t*>(entry->vectorData(length));
    ASSERT_EQ(length, 2);
    EXPECT_EQ(readWords[1], 0xFFFFFFFFu);
    ASSERT_EQ(m.metadata.findByName("IMAGE::NO_DITHER", entry), Status::Ok);
    // A text value comes back as a pointer to a C string pointer.
    EXPECT_STREQ(*static_cast<const char* const*>(entry->scalarData()), "yes");
    const auto& s = dynamic_cast<const WX2MsgSecSubband&>(*back.sections()[2]);
    EXPECT_EQ(s.ditherX, 0x1FFu);
    EXPECT_EQ(s.columnWidths, (std::vector<std::uint32_t>{64, 64, 10}));
    EXPECT_EQ(s.rowHeights, (std::vector<std::uint32_t>{64, 20}));
    EXPECT_EQ(back.sections()[3]->sectionType(), kWX2SecSubbandIndex);
    EXPECT_EQ(dynamic_cast<const WX2MsgSecIndex&>(*back.sections()[4]).index, 5u);
    const auto& h = dynamic_cast<const WX2MsgSecBigBlkData&>(*back.sections()[5]);
    EXPECT_FALSE(h.empty);
    ASSERT_EQ(h.bands.size(), 2u);
    EXPECT_TRUE(h.bands[0].empty);
    EXPECT_EQ(h.bands[1].counts, band.counts);
    EXPECT_EQ(h.bands[1].values, band.values);
    EXPECT_EQ(h.bands[1].step, 0.375f);
    EXPECT_TRUE(dynamic_cast<const WX2MsgSecBigBlkData&>(*back.sections()[6]).empty);
    const auto& c = dynamic_cast<const WX2MsgSecRecData&>(*back.sections()[7]);
    EXPECT_EQ(c.codeBlockIndex, 12);
    EXPECT_EQ(c.bands, (std::vector<std::vector<std::uint8_t>>{{}, {1, 2, 3}}));
}

// When two records share a name, the first one read stays and the later one is dropped, so the
// count is 1 and the value is 1.
TEST(WvxletPackage, MetadataNameAlreadyReadIsDropped) {
    const std::uint8_t one = 1;
    const std::uint8_t two = 2;
    WX2MsgSecMetadata first;
    ASSERT_EQ(first.metadata.add(PXIMetadataEntry("n", PXMetadataUInt8, &one)), Status::Ok);
    WX2MsgSecMetadata second;
    ASSERT_EQ(second.metadata.add(PXIMetadataEntry("n", PXMetadataUInt8, &two)), Status::Ok);
    // Two records of one name in one section: the second record's bytes follow the first's.
    const Bytes a = sectionBytes(first);
    const Bytes b = sectionBytes(second);
    // Each record starts after its section's six bytes of FF, type and count; a hand-built section
    // with a count of 2 joins the two records.
    Bytes body = concat({{0xFF, kWX2SecMetadata},
                         u32(2),
                         Bytes(a.begin() + 6, a.end()),
                         Bytes(b.begin() + 6, b.end())});
    WX2Msg back;
    ASSERT_EQ(readPackage(concat({kHeader, body, kTrailer}), back), Status::Ok);
    const auto& m = dynamic_cast<const WX2MsgSecMetadata&>(*back.sections()[0]);
    ASSERT_EQ(m.metadata.count(), 1);
    const PXIMetadataEntry* entry = nullptr;
    ASSERT_EQ(m.metadata.findByName("n", entry), Status::Ok);
    EXPECT_EQ(*static_cast<const std::uint8_t*>(entry->scalarData()), 1);
}

// A package of one section with the given bytes (FF and type included), between header and
// trailer.
Bytes packageOf(const Bytes& section) {
    return concat({kHeader, section, kTrailer});
}

// A record named "x" in which only the shape byte varies; shape 4 is refused on read.
Bytes metadataRecord(std::uint8_t shape) {
    return concat({u32(1), u32(1), {1, 42}, u32(2), {'x', 0}, {shape}, u32(1), u32(1)});
}

// A section read in full before the failure is kept, as in the missing-trailer and band-count
// cases. Each claim of 0xFFFFFFF0 items or bytes must fail with WvxletPackageUnreadable without
// anything being sized by it.
TEST(WvxletPackage, DamagedPackagesFailWithTheirStatus) {
    const std::uint32_t huge = 0xFFFFFFF0;
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t bandCount;
        int status;
        std::size_t sectionsKept;
    };
    Bytes badSignature = kHeader;
    // Byte 11 lies inside the header's text, so only that text differs from a good header.
    badSignature[11] = 'T';
    // In the blocks-needed sections of types 8 and 9, the list width code follows the index width
    // code and the index. The value count must be even, no pair may start above its end, and the
    // runs together may cover at most 2^20 indices: 0 to 0x7FFFF is 0x80000 indices and 0x80000 to
    // 0x100000 is 0x80001, one too many.
    const Case cases[] = {
        {"bad signature", badSignature, 0, Status::WvxletBadSignature, 0},
        {"no FF", concat({kHeader, {0xFE, 0x06}, u32(1), kTrailer}), 0, Status::WvxletNoSectionMark,
         0},
        {"missing trailer", concat({kHeader, {0xFF, 6}, u32(1)}), 0, Status::WvxletNoSectionMark,
         1},
        {"type 12", packageOf({0xFF, 12}), 0, Status::WvxletBadSectionType, 0},
        {"type 0", packageOf({0xFF, 0}), 0, Status::WvxletBadSectionType, 0},
        {"short index", concat({kHeader, {0xFF, 6, 0, 0}}), 0, Status::WvxletPackageUnreadable, 0},
        {"section after a good one", concat({kHeader, {0xFF, 7}, u32(3), {0xFF, 13}}), 0,
         Status::WvxletBadSectionType, 1},
        {"byte count past the package", packageOf(concat({{0xFF, 11}, u32(0), u32(huge)})), 1,
         Status::WvxletPackageUnreadable, 0},
        {"value count past the package",
         packageOf(concat({{0xFF, 10}, u32(0), {0, 0}, u32(16), Bytes(16, 0), u32(huge)})), 1,
         Status::WvxletPackageUnreadable, 0},
        {"code table not 16", packageOf(concat({{0xFF, 10}, u32(0), {0, 0}, u32(17)})), 1,
         Status::WvxletPackageUnreadable, 0},
        {"band count past the package",
         packageOf(concat({{0xFF, 3},
                           u32(8),
                           u32(8),
                           u32(huge),
                           u32(0),
                           u32(3),
                           {1, 1, 0},
                           u32(1),
                           u32(8),
                           u32(8),
                           {0xFF, 10},
                           u32(0),
                           {0}})),
         0, Status::WvxletPackageUnreadable, 1},
        {"levels past the package",
         packageOf(concat(
             {{0xFF, 3}, u32(8), u32(8), u32(1), u32(huge), u32(3), {1, 1, 0}, u32(huge + 1)})),
         0, Status::WvxletPackageUnreadable, 0},
        {"entries not L + 1",
         packageOf(concat({{0xFF, 3},
                           u32(8),
                           u32(8),
                           u32(1),
                           u32(1),
                           u32(3),
                           {1, 1, 0},
                           u32(1),
                           u32(8),
                           u32(8)})),
         0, Status::WvxletPackageUnreadable, 0},
        {"columns past the package",
         packageOf(concat({{0xFF, 5}, u32(1), u32(0), u32(0), u32(huge)})), 0,
         Status::WvxletPackageUnreadable, 0},
        {"records past the package", packageOf(concat({{0xFF, 4}, u32(huge)})), 0,
         Status::WvxletPackageUnreadable, 0},
        {"values past the package",
         packageOf(concat({{0xFF, 4}, u32(1), u32(huge), u32(huge), Bytes(20, 0)})), 0,
         Status::WvxletPackageUnreadable, 0},
        {"string past the package",
         packageOf(concat({{0xFF, 4}, u32(1), u32(0), u32(huge), Bytes(20, 'x')})), 0,
         Status::WvxletPackageUnreadable, 0},
        {"metadata shape 4", packageOf(concat({{0xFF, 4}, u32(1), metadataRecord(4)})), 0,
         Status::WvxletPackageUnreadable, 0},
        {"metadata tag 4",
         packageOf(concat(
             {{0xFF, 4}, u32(1), u32(1), u32(1), {4, 1}, u32(2), {'x', 0}, {1}, u32(1), u32(1)})),
         0, Status::WvxletPackageUnreadable, 0},
        {"text of two values",
         packageOf(concat({{0xFF, 4},
                           u32(1),
                           u32(1),
                           u32(2),
                           {5},
                           u32(2),
                           {'a', 0},
                           {5},
                           u32(2),
                           {'b', 0},
                           u32(2),
                           {'x', 0},
                           {2},
                           u32(2),
                           u32(1)})),
         0, Status::WvxletPackageUnreadable, 0},
        {"pair first above last", packageOf({0xFF, 9, 1, 0, 1, 0, 0, 0, 2, 5, 4}), 0,
         Status::WvxletPackageUnreadable, 0},
        {"odd count", packageOf({0xFF, 9, 1, 0, 1, 0, 0, 0, 3, 1, 1, 2}), 0,
         Status::WvxletPackageUnreadable, 0},
        {"list width 4", packageOf({0xFF, 8, 1, 0, 4, 0, 0, 0, 0}), 0,
         Status::WvxletPackageUnreadable, 0},
        {"count past the package", packageOf(concat({{0xFF, 8, 1, 0, 3}, u32(huge)})), 0,
         Status::WvxletPackageUnreadable, 0},
        {"pairs over 2^20 indices",
         packageOf(concat(
             {{0xFF, 8, 1, 0, 3}, u32(4), u32(0), u32(0x7FFFF), u32(0x80000), u32(0x100000)})),
         0, Status::WvxletPackageUnreadable, 0},
        {"a whole range of 2^32",
         packageOf(concat({{0xFF, 8, 1, 0, 3}, u32(2), u32(0), u32(0xFFFFFFFF)})), 0,
         Status::WvxletPackageUnreadable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The probe records the largest block since this reset, so each case is measured on its
        // own.
        fixtures::resetAllocationProbe();
        WX2Msg msg(c.bandCount);
        // The 26-byte "records past the package" input may allocate at most 4096 + 64 × 26 = 5760
        // bytes in one block, far below what 0xFFFFFFF0 records would need.
        EXPECT_EQ(readPackage(c.bytes, msg), c.status);
        EXPECT_EQ(msg.sections().size(), c.sectionsKept);
        // Nothing is sized by a claimed count: no block beyond a few times the input.
        EXPECT_LT(fixtures::largestAllocation(), 4096 + 64 * c.bytes.size());
    }
}

// A single run from 0 to 0xFFFFF is exactly 2^20 indices, the most allowed, and must expand to all
// 1,048,576 values ending at 0xFFFFF.
TEST(WvxletPackage, BlocksNeededAtTheIndexLimitIsRead) {
    WX2Msg msg;
    ASSERT_EQ(
        readPackage(packageOf(concat({{0xFF, 8, 1, 0, 3}, u32(2), u32(0), u32(0xFFFFF)})), msg),
        Status::Ok);
    const auto& read = dynamic_cast<const WX2MsgSecBlksNeed&>(*msg.sections()[0]);
    EXPECT_EQ(read.list.size(), std::size_t(1) << 20);
    EXPECT_EQ(read.list.back(), 0xFFFFFu);
}

// Index width code 7 is none of the codes written above, so no index bytes are read and the next
// byte, 1, is taken as the list width. The count of 2 then gives the single run 4 to 5, and the
// index stays 0.
TEST(WvxletPackage, UnknownIndexWidthReadsNoIndex) {
    WX2Msg msg;
    ASSERT_EQ(readPackage(packageOf({0xFF, 9, 7, 1, 0, 0, 0, 2, 4, 5}), msg), Status::Ok);
    const auto& read = dynamic_cast<const WX2MsgSecBlksNeed&>(*msg.sections()[0]);
    EXPECT_EQ(read.index, 0u);
    EXPECT_EQ(read.list, (std::vector<std::uint32_t>{4, 5}));
}

} // namespace
} // namespace Parvix
