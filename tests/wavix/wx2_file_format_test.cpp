/*
 * Tests the WX2 file-format readers on byte streams built in memory. It covers the file header
 * with its optional markers, a subband's head and block records, the batched read of a record
 * table, and the block header with its Huffman tables and optional cipher. Small helpers write
 * big-endian words and put each structure together, so a case can change one field and check the
 * status the reader returns. Readers return integer statuses, with 0 for success and Status values
 * for each refusal.
 */
#include "core/PXStatus.h"
#include "support/fixtures/StreamBytes.h"
#include "wavix/wx2/WX2FileFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;

// Appends v most significant byte first: 0x00001234 becomes 00 00 12 34.
void u32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// A header of one level (four subband offsets) with the given version, bands, size and tail.
Bytes headerBytes(std::uint8_t major, std::uint8_t minor, std::uint32_t bands, std::uint32_t levels,
                  std::uint32_t width, std::uint32_t height, const Bytes& tail) {
    // Four magic bytes, then the major and minor version and one more byte, so the 32-bit fields
    // start at offset 7: bands at 7, levels at 11, width at 15, height at 19, then the subband
    // offsets at 23.
    Bytes b{'w', 'a', 'v', 'x', major, minor, 9};
    u32(b, bands);
    u32(b, levels);
    u32(b, width);
    u32(b, height);
    // A header of n levels carries 3n + 1 subband offsets; they are written as 100, 101 and so on,
    // so the table read back can be checked.
    for (std::uint32_t i = 0; i < 3 * levels + 1; ++i) {
        u32(b, 100 + i);
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Appends the words after lead, which holds the marker bytes the words follow.
Bytes marks(std::initializer_list<std::uint32_t> words, Bytes lead = {}) {
    for (std::uint32_t w : words) {
        u32(lead, w);
    }
    return lead;
}

// One header case holds the input bytes and the expected status. For a successful read it also
// holds the expected metadata offset, the region flag, the region's right edge and the level
// shift; y1 is filled in but never compared.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    int status;
    std::uint32_t metadata = 0;
    bool region = false;
    std::uint32_t x1 = 0, y1 = 0, shift = 0;
};

TEST(WX2FileHeader, MarkerSequenceVersionsAndLimits) {
    const Bytes d3{0xFF, 0xD3};
    // Four bytes after the D0 marker give the metadata offset 0x1234, then D3 closes the markers.
    Bytes d0d3{0xFF, 0xD0, 0, 0, 0x12, 0x34, 0xFF, 0xD3};
    Bytes d2{0xFF, 0xD2};
    // A D2 region of five words whose right edge 19, bottom 14 and shift 1 are what the case
    // expects back, followed by a D0 segment and then D3.
    Bytes d2d0 = marks({1, 2, 19, 14, 1}, d2);
    d2d0.insert(d2d0.end(), {0xFF, 0xD0, 0, 0, 0, 9, 0xFF, 0xD3});
    // Right edge 20 with shift 1 in a 40-wide picture, one past the 20 columns of a width halved
    // once, which the case expects to be refused.
    Bytes d2Outside = marks({0, 0, 20, 14, 1}, d2);
    d2Outside.insert(d2Outside.end(), d3.begin(), d3.end());
    // Shift 2 in a header of only one level.
    Bytes d2Deep = marks({0, 0, 0, 0, 2}, d2);
    d2Deep.insert(d2Deep.end(), d3.begin(), d3.end());
    const std::vector<HeaderCase> cases{
        {"plain", headerBytes(1, 0, 3, 1, 40, 30, d3), 0, 0, false, 39, 29, 0},
        {"metadata kept", headerBytes(1, 1, 3, 1, 40, 30, d0d3), 0, 0x1234, false, 39, 29, 0},
        {"D0 after D2 ends it", headerBytes(0, 7, 1, 1, 40, 30, d2d0), 0, 0, true, 19, 14, 1},
        {"no marker at all", headerBytes(1, 0, 4, 1, 40, 30, {0x00, 0xD3}), 0, 0, false, 39, 29, 0},
        {"version 1.2", headerBytes(1, 2, 3, 1, 40, 30, d3), Status::WX2BadHeader},
        {"version 2.0", headerBytes(2, 0, 3, 1, 40, 30, d3), Status::WX2BadHeader},
        {"two bands pass the header", headerBytes(1, 0, 2, 1, 40, 30, d3), 0, 0, false, 39, 29, 0},
        {"five bands", headerBytes(1, 0, 5, 1, 40, 30, d3), Status::WavixBadBandCount},
        {"no bands", headerBytes(1, 0, 0, 1, 40, 30, d3), Status::WavixBadBandCount},
        {"zero width", headerBytes(1, 0, 1, 1, 0, 30, d3), Status::WX2BadHeader},
        {"width 2^31", headerBytes(1, 0, 1, 1, 0x80000000u, 30, d3), Status::WX2BadHeader},
        {"region outside its level", headerBytes(1, 0, 1, 1, 40, 30, d2Outside),
         Status::WX2BadHeader},
        {"shift beyond the levels", headerBytes(1, 0, 1, 1, 40, 30, d2Deep), Status::WX2BadHeader},
        {"short marker", headerBytes(1, 0, 1, 1, 40, 30, {0xFF}), Status::WX2ShortRead},
        {"short region", headerBytes(1, 0, 1, 1, 40, 30, {0xFF, 0xD2, 0, 0}), Status::WX2ShortRead},
        {"bad magic", Bytes{'w', 'a', 'v', 'y', 1, 0, 0}, Status::WX2BadMagic},
        {"short magic", Bytes{'w', 'a'}, Status::WX2ShortRead},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = memoryStreamWith(c.bytes);
        WX2FileHeader h;
        ASSERT_EQ(readWX2FileHeader(*stream, h), c.status);
        // A failing case checks only the status; the header's fields are not compared.
        if (c.status != 0) {
            continue;
        }
        EXPECT_EQ(h.metadataOffset, c.metadata);
        EXPECT_EQ(h.hasValidRegion, c.region);
        // validX1 is expected to be 0 when no region was read.
        EXPECT_EQ(h.validX1, c.region ? c.x1 : 0u);
        EXPECT_EQ(h.levelShift, c.shift);
        // Every header here has one level, so the offset table is always 100 to 103.
        EXPECT_EQ(h.subbandOffsets, (std::vector<std::uint32_t>{100, 101, 102, 103}));
    }
}

TEST(WX2FileHeader, HugeLevelCountIsRefusedBeforeTheTableIsSized) {
    // 0xFFFFFFFF levels would ask for a table of 3 x 2^32 offsets.
    Bytes bytes = headerBytes(1, 0, 1, 0, 40, 30, {});
    // Bytes 11 to 14 hold the level count. Resizing to 23 keeps width and height but drops the one
    // offset that the zero-level header wrote. The expected WX2BadHeader, rather than
    // WX2ShortRead, shows the count is refused before any table is read.
    bytes[14] = 0xFF; // 0xFFFFFFFF levels, and nothing after them
    bytes[13] = 0xFF;
    bytes[12] = 0xFF;
    bytes[11] = 0xFF;
    bytes.resize(23);
    auto stream = memoryStreamWith(bytes);
    WX2FileHeader h;
    EXPECT_EQ(readWX2FileHeader(*stream, h), Status::WX2BadHeader);
}

TEST(WX2Sections, SubbandHeadAndBlockRecords) {
    // Eight filler bytes put the section at offset 8. Its head is the 0xFF 0xAC marker, dither
    // offsets 7 and 200, and the block count 2, followed by two 20-byte records of one band each.
    Bytes section{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xAC, 7, 200};
    u32(section, 2);
    // Two records of one band: band offset, x0, y0, x1, y1.
    for (std::uint32_t w : {40u, 0u, 0u, 9u, 4u, 0u, 10u, 0u, 12u, 4u}) {
        u32(section, w);
    }
    auto stream = memoryStreamWith(section);
    ASSERT_EQ(stream->seek(8, PXSeekBegin), 0);
    WX2SubbandHeader sub;
    // The size covers the 8-byte head and both records, 48 bytes; one byte less and the records
    // overrun.
    ASSERT_EQ(readWX2SubbandHeader(*stream, 1, section.size() - 8, sub), 0);
    EXPECT_EQ(sub.ditherX, 7);
    EXPECT_EQ(sub.ditherY, 200);
    EXPECT_EQ(sub.blockCount, 2u);

    WX2BlockRecord r;
    // Records are located from the section offset and an index, so record 1 can be read before
    // record 0. The next three arguments are a 13 x 5 subband and 100 bytes of its data.
    ASSERT_EQ(readWX2BlockRecord(*stream, 8, 1, 1, 13, 5, 100, r), 0);
    EXPECT_EQ(r.bandOffsets, std::vector<std::uint32_t>{0});
    EXPECT_EQ(r.x0, 10u);
    EXPECT_EQ(r.x1, 12u);
    // Record 1 ends at column 12, which a subband 12 wide does not have.
    EXPECT_EQ(readWX2BlockRecord(*stream, 8, 1, 1, 12, 5, 100, r), Status::WX2BadSection)
        << "a block past the subband's right edge";
    // Record 0's band offset of 40 equals a data size of 40, so it points at the very end.
    EXPECT_EQ(readWX2BlockRecord(*stream, 8, 0, 1, 13, 5, 40, r), Status::WX2BadSection)
        << "a band offset at the data's end";
    // Only two records are stored, so index 2 finds no bytes.
    EXPECT_EQ(readWX2BlockRecord(*stream, 8, 2, 1, 13, 5, 100, r), Status::WX2ShortRead);

    ASSERT_EQ(stream->seek(8, PXSeekBegin), 0);
    EXPECT_EQ(readWX2SubbandHeader(*stream, 1, section.size() - 9, sub), Status::WX2BadSection)
        << "records reaching past the subband's data";
    ASSERT_EQ(stream->seek(0, PXSeekBegin), 0);
    // At offset 0 there are zero bytes where the marker should be.
    EXPECT_EQ(readWX2SubbandHeader(*stream, 1, 1000, sub), Status::WX2BadSection);
}

// The batched read of a whole record table must give what reading each record alone gives:
// the same records in order, and the same status at the same record when one is bad or the
// table is cut short, also where a chunk of the batched read ends.
TEST(WX2Sections, BlockRecordTableMatchesRecordByRecordReads) {
    constexpr std::uint32_t kBands = 3;
    constexpr std::uint32_t kSection = 8;
    // A record of three bands is three offsets plus four coordinates, 28 bytes. perChunk records
    // fill one kWX2BlockRecordChunk, and count spans two full chunks and five more records.
    const std::uint32_t perChunk =
        static_cast<std::uint32_t>(kWX2BlockRecordChunk / (4 * (kBands + 4)));
    const std::uint32_t count = 2 * perChunk + 5;
    const auto table = [&](std::uint32_t badAt, std::size_t cut) {
        // An 8-byte head of zeros follows the section offset, and the readers find the records
        // just after it.
        Bytes b(kSection + 8, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::uint32_t band = 0; band < kBands; ++band) {
                // One band offset in every four is 0 and the rest are 100 + i, so neighbouring
                // records differ.
                u32(b, (i + band) % 4 == 0 ? 0u : 100 + i);
            }
            // 64 x 128 subband; the bad record reaches past its right edge.
            for (std::uint32_t w : {i % 50, i / 50, i % 50 + (i == badAt ? 100u : 1u), i / 50}) {
                u32(b, w);
            }
        }
        // cut removes bytes from the table's end to make it short.
        b.resize(b.size() - cut);
        return b;
    };
    struct Case {
        const char* what;
        std::uint32_t badAt;
        std::size_t cut;
    };
    for (const Case& c :
         {Case{"whole", count, 0}, Case{"bad first record", 0, 0},
          Case{"bad record after a chunk", perChunk, 0}, Case{"bad last record", count - 1, 0},
          Case{"cut inside the last record", count, 3},
          Case{"cut at a chunk's end", count, (perChunk + 5) * 4 * (kBands + 4)}}) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = table(c.badAt, c.cut);
        auto single = memoryStreamWith(bytes);
        std::vector<WX2BlockRecord> expected;
        int expectedStatus = Status::Ok;
        // The reference reads one record at a time and stops at the first failing status, keeping
        // only the records before it.
        for (std::uint32_t i = 0; i < count && expectedStatus == Status::Ok; ++i) {
            WX2BlockRecord r;
            expectedStatus = readWX2BlockRecord(*single, kSection, i, kBands, 64, 128, 1u << 20, r);
            if (expectedStatus == Status::Ok) {
                expected.push_back(r);
            }
        }
        // Only the whole, unbroken table reads through to Ok.
        ASSERT_EQ(expectedStatus == Status::Ok, c.badAt == count && c.cut == 0);

        auto batched = memoryStreamWith(bytes);
        std::vector<WX2BlockRecord> got;
        const int status = readWX2BlockRecords(*batched, kSection, count, kBands, 64, 128, 1u << 20,
                                               [&](std::uint32_t i, const WX2BlockRecord& r) {
                                                   // The taker must be given indices in order, so each
                                                   // index equals the count taken so far.
                                                   EXPECT_EQ(i, got.size());
                                                   got.push_back(r);
                                                   return int(Status::Ok);
                                               });
        EXPECT_EQ(status, expectedStatus);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bandOffsets, expected[i].bandOffsets) << i;
            EXPECT_EQ(std::vector<std::uint32_t>({got[i].x0, got[i].y0, got[i].x1, got[i].y1}),
                      std::vector<std::uint32_t>(
                          {expected[i].x0, expected[i].y0, expected[i].x1, expected[i].y1}))
                << i;
        }
    }

    // The taker's refusal ends the read with its status.
    auto stream = memoryStreamWith(table(count, 0));
    std::uint32_t taken = 0;
    EXPECT_EQ(readWX2BlockRecords(*stream, kSection, count, kBands, 64, 128, 1u << 20,
                                  [&](std::uint32_t i, const WX2BlockRecord&) {
                                      ++taken;
                                      // Refusing record perChunk + 1, the second record of the
                                      // second chunk, stops the read after perChunk + 2 calls.
                                      return i == perChunk + 1 ? int(Status::WX2BadSection)
                                                               : int(Status::Ok);
                                  }),
              Status::WX2BadSection);
    EXPECT_EQ(taken, perChunk + 2);
}

// A test cipher that complements every byte it is given and counts its calls.
struct ReversingCipher : WX2TableCipher {
    int calls = 0;
    void decipher(std::span<std::uint8_t> bytes) override {
        ++calls;
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(~b);
        }
    }
};

// Lays out a block header: the 0xFF 0xAA marker, 16 code-length counts, the symbol values, the
// step's float bits, the code-block width and height, then one offset per code block.
Bytes blockHeaderBytes(const Bytes& counts, const Bytes& values, float step, std::uint32_t cw,
                       std::uint32_t ch, const std::vector<std::uint32_t>& offsets) {
    Bytes b{0xFF, 0xAA};
    b.insert(b.end(), counts.begin(), counts.end());
    b.insert(b.end(), values.begin(), values.end());
    u32(b, std::bit_cast<std::uint32_t>(step));
    u32(b, cw);
    u32(b, ch);
    for (std::uint32_t o : offsets) {
        u32(b, o);
    }
    return b;
}

TEST(WX2BlockHeader, FieldsAndRefusals) {
    Bytes counts(16, 0);
    counts[1] = 3; // three codes of length 2
    const Bytes values{180, 101, 0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Bytes oversubscribed(16, 0);
    // Three codes of one bit, where only two one-bit words exist.
    oversubscribed[0] = 3;
    // 255 codes of 10 bits and one of 12 need more than 256 inner tree nodes.
    Bytes deep(16, 0);
    deep[9] = 255;
    deep[11] = 1;
    Bytes tooMany(16, 0);
    // 255 codes of 16 bits and 2 of 15 bits, 257 codes in all, one more than the 256 byte values.
    tooMany[15] = 255;
    tooMany[14] = 2;
    struct Case {
        const char* name;
        Bytes bytes;
        int status;
    };
    // A 10 x 7 block in 4 x 4 code blocks has 3 x 2 of them.
    const std::vector<std::uint32_t> six{500, 510, 510, 520, 530, 540};
    const std::vector<Case> cases{
        {"good", blockHeaderBytes(counts, values, 2.5f, 4, 4, six), 0},
        {"not a step", blockHeaderBytes(counts, values, nan, 4, 4, six), Status::WX2BadSection},
        {"zero code-block width", blockHeaderBytes(counts, values, 1, 0, 4, six),
         Status::WX2BadSection},
        {"offsets going back",
         blockHeaderBytes(counts, values, 1, 4, 4, {500, 510, 505, 520, 530, 540}),
         Status::WX2BadSection},
        {"offset past the data",
         blockHeaderBytes(counts, values, 1, 4, 4, {500, 510, 510, 520, 530, 600}),
         Status::WX2BadSection},
        {"over-subscribed", blockHeaderBytes(oversubscribed, {1, 2, 3}, 1, 4, 4, six),
         Status::WX2BadSection},
        {"too many tree nodes", blockHeaderBytes(deep, Bytes(256, 1), 1, 4, 4, six),
         Status::WX2BadSection},
        {"257 codes", blockHeaderBytes(tooMany, Bytes(257, 1), 1, 4, 4, six),
         Status::WX2BadSection},
        {"short offsets", blockHeaderBytes(counts, values, 1, 4, 4, {500, 510}),
         Status::WX2ShortRead},
        {"wrong marker", Bytes{0xFF, 0xAB}, Status::WX2BadSection},
        {"huge code-block count", blockHeaderBytes(counts, values, 1, 1, 1, six),
         Status::WX2BadSection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = memoryStreamWith(c.bytes);
        WX2BlockHeader h;
        // The huge case uses 1 x 1 code blocks and a height of 65536, which gives 655,360 code
        // blocks against six stored offsets; the expected status is WX2BadSection, not a short
        // read.
        const std::uint32_t height = std::string(c.name) == "huge code-block count" ? 0x10000 : 7;
        // The block is 10 pixels wide with 560 bytes of data: the last offset 540 stays inside
        // that, while 600 goes past it.
        ASSERT_EQ(readWX2BlockHeader(*stream, 10, height, 560, nullptr, h), c.status);
        if (c.status == 0) {
            // Only the good case gets here, so its tables, step 2.5 and six offsets are checked.
            EXPECT_EQ(h.values, values);
            EXPECT_EQ(h.step, 2.5f);
            EXPECT_EQ(h.offsets, six);
        }
    }
}

TEST(WX2BlockHeader, LockedTablesAreDecipheredCountsThenValues) {
    Bytes counts(16, 0);
    counts[1] = 2;
    // The enciphered tables are spliced in after the two marker bytes; the cipher complements each
    // byte and so undoes the ~ applied here.
    Bytes stored = blockHeaderBytes({}, {}, 1.0f, 8, 8, {300});
    Bytes enciphered;
    for (std::uint8_t c : counts) {
        enciphered.push_back(static_cast<std::uint8_t>(~c));
    }
    enciphered.push_back(static_cast<std::uint8_t>(~180u));
    enciphered.push_back(static_cast<std::uint8_t>(~5u));
    stored.insert(stored.begin() + 2, enciphered.begin(), enciphered.end());
    auto stream = memoryStreamWith(stored);
    ReversingCipher cipher;
    WX2BlockHeader h;
    ASSERT_EQ(readWX2BlockHeader(*stream, 8, 8, 400, &cipher, h), 0);
    // Two calls: one over the 16 count bytes, then one over the two values that counts[1] = 2
    // calls for.
    EXPECT_EQ(cipher.calls, 2);
    EXPECT_EQ(h.counts[1], 2);
    EXPECT_EQ(h.values, (Bytes{180, 5}));
    EXPECT_EQ(h.offsets, std::vector<std::uint32_t>{300});
}

} // namespace
} // namespace Parvix
