/*
 * Builds JPEG 2000 files in memory from hand-made boxes and checks what Jpeg2000ReaderStreamSource
 * makes of them. It checks which top-level boxes become objects, how an association takes its
 * first child as its label, that each object writes back to its exact original bytes, how UUID
 * boxes are found, and which malformed boxes fail the open. It also checks MsigBox against MSIG
 * payloads put together by msigPayload and chunk, and checks the rewrite limits of
 * J2KCompressedTarget. The byte helpers feed fileWith, and BoxFile opens the result once and keeps
 * the status for each test to read.
 */
#include "Jp2Wrap.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/J2KCompressedTarget.h"
#include "formats/jpeg2000/Jpeg2000BoxIds.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "formats/jpeg2000/MsigBox.h"
#include "support/fixtures/StreamBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats_test::jp2Box;

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The box contents are the identifier's bytes followed by the data, so the reader must split the
// first 16 bytes off as the identifier.
Bytes uuidBox(const BoxUuid& id, const Bytes& data) {
    return jp2Box("uuid", concat({Bytes(id.begin(), id.end()), data}));
}

// Each value is written as four big-endian bytes, so {7} gives the contents 00 00 00 07.
Bytes nlstBox(const std::vector<std::uint32_t>& values) {
    Bytes contents;
    for (const std::uint32_t v : values)
        formats_test::putBigEndian32(contents, v);
    return jp2Box("nlst", contents);
}

// The children are concatenated in order. The tests show that the reader takes the first child as
// the label, whether it is a label or a number list, and keeps the rest as children.
Bytes asocBox(const std::vector<Bytes>& children) {
    return jp2Box("asoc", concat(children));
}

// A JP2 file with the given boxes between its header and its codestream box. The codestream is
// never decoded here, so a start of one is enough.
Bytes fileWith(const std::vector<Bytes>& boxes) {
    Bytes file = formats_test::wrapInJp2({}, 16, 16, 1, 17, {}, false);
    const Bytes middle = concat(boxes);
    file.insert(file.end(), middle.begin(), middle.end());
    const Bytes codestream = jp2Box("jp2c", {0xFF, 0x4F, 0xFF, 0x51, 0, 0});
    file.insert(file.end(), codestream.begin(), codestream.end());
    return file;
}

// A source opened over a file held in memory.
class BoxFile {
public:
    // The source is opened here, once. status keeps the result of openStream, so a failed open
    // still builds the object and the test checks the code.
    explicit BoxFile(const Bytes& bytes) : m_stream(fixtures::memoryStreamWith(bytes)) {
        status = source.openStream(*m_stream, nullptr);
    }
    // Every test expects this to be false after an open, a read or a copy, so the source leaves
    // the stream closed once it has read what it needs.
    bool streamOpen() const { return m_stream->isOpened(); }

private:
    // It is declared before source, so it is constructed first and destroyed after it, and source
    // never outlives the stream it was opened on.
    std::unique_ptr<PXIODynamicMemStream> m_stream;

public:
    Jpeg2000ReaderStreamSource source;
    // It stays -1 only until the constructor stores what openStream returned.
    int status = -1;
};

// Writes one box through a FamilyTarget over a J2KCompressedTarget on a new memory stream and
// returns the stream's bytes. A box read from a file can then be compared byte for byte with the
// box it came from. The EXPECTs record failures without stopping the caller.
Bytes writtenAtTopLevel(const JPXBox& box) {
    auto stream = newMemoryStream();
    J2KCompressedTarget target(*stream);
    jp2kit::FamilyTarget family;
    EXPECT_TRUE(family.open(&target));
    EXPECT_EQ(box.write(&family, nullptr), Status::Ok);
    return fixtures::contentOf(*stream);
}

// The cast is unchecked, so the caller must pass a box of kind Assoc.
const std::string* labelTextOf(const JPXBox& box) {
    return static_cast<const JPXBoxAssoc&>(box).labelText();
}

// Eight boxes go between the header and the codestream, yet seven objects are expected: the res
// box gives none, and neither do the header boxes from fileWith or the jp2c box.
TEST(JpxBoxes, TopLevelBoxesBecomeObjectsInFileOrder) {
    const BoxUuid id = MakerMetadataUuid;
    const Bytes gmlAssoc =
        asocBox({jp2Box("lbl ", text("gml.data")), jp2Box("xml ", text("<a/>"))});
    const BoxFile file(fileWith({
        jp2Box("xml ", text("<gml/>")),
        // A type without an object, also at the top level, leaves the walk going.
        jp2Box("res ", Bytes(10, 1)),
        uuidBox(id, {1, 2, 3}),
        nlstBox({7, 0x01020304, 0xFFFFFFFF}),
        gmlAssoc,
        // A number list first is the label object, but no label text.
        asocBox({nlstBox({1}), jp2Box("lbl ", text("gml.data"))}),
        jp2Box("lbl ", text("no zero byte")),
        jp2Box("lbl ", concat({text("cut"), {0}, text("after")})),
    }));
    ASSERT_EQ(file.status, Status::Ok);
    // The open has read every box it keeps, so the stream is already closed.
    EXPECT_FALSE(file.streamOpen());
    const auto& boxes = file.source.boxes();
    ASSERT_EQ(boxes.size(), 7u);
    const std::vector<JPXBox::Kind> kinds = {JPXBox::XML,   JPXBox::UUID,  JPXBox::NList,
                                             JPXBox::Assoc, JPXBox::Assoc, JPXBox::Label,
                                             JPXBox::Label};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(boxes[i]->kind(), kinds[i]) << i;

    EXPECT_EQ(static_cast<const JPXBoxXML&>(*boxes[0]).bytes(), text("<gml/>"));
    const auto& uuid = static_cast<const JPXBoxUUID&>(*boxes[1]);
    EXPECT_EQ(uuid.identifier(), id);
    EXPECT_EQ(uuid.data(), Bytes({1, 2, 3}));
    EXPECT_EQ(static_cast<const JPXBoxNList&>(*boxes[2]).values(),
              (std::vector<std::uint32_t>{7, 0x01020304, 0xFFFFFFFF}));

    const auto& gml = static_cast<const JPXBoxAssoc&>(*boxes[3]);
    ASSERT_NE(gml.labelText(), nullptr);
    EXPECT_EQ(*gml.labelText(), "gml.data");
    // The lbl child became the label, so the xml box is the only child left.
    ASSERT_EQ(gml.children().size(), 1u);
    EXPECT_EQ(gml.children()[0]->kind(), JPXBox::XML);

    const auto& numbered = static_cast<const JPXBoxAssoc&>(*boxes[4]);
    ASSERT_NE(numbered.label(), nullptr);
    EXPECT_EQ(numbered.label()->kind(), JPXBox::NList);
    // When a number list is the label, label() is set but labelText() is null.
    EXPECT_EQ(labelTextOf(numbered), nullptr);
    ASSERT_EQ(numbered.children().size(), 1u);
    EXPECT_EQ(numbered.children()[0]->kind(), JPXBox::Label);

    EXPECT_EQ(static_cast<const JPXBoxLabel&>(*boxes[5]).text(), "no zero byte");
    // The label text stops at the first zero byte, so the bytes after "cut" are dropped.
    EXPECT_EQ(static_cast<const JPXBoxLabel&>(*boxes[6]).text(), "cut");
}

// Each object must write back byte for byte. The nested association covers recursion through an
// inner association, a UUID box and an XML box. The empty MSIG UUID box covers a box that holds
// only its identifier.
TEST(JpxBoxes, BoxesAreWrittenBackAsTheyWereRead) {
    const Bytes nested = asocBox({jp2Box("lbl ", text("gml.data")),
                                  asocBox({jp2Box("lbl ", text("inner")), nlstBox({5, 6})}),
                                  uuidBox(GeoJp2Uuid, {9, 8, 7}), jp2Box("xml ", text("<x/>"))});
    const std::vector<Bytes> originals = {
        uuidBox(MakerMetadataUuid, text("classical metadata")),
        uuidBox(MsigUuid, {}),
        nlstBox({1, 2, 3}),
        jp2Box("xml ", text("<gml:FeatureCollection/>")),
        jp2Box("lbl ", text("gml.data")),
        nested,
    };
    const BoxFile file(fileWith(originals));
    ASSERT_EQ(file.status, Status::Ok);
    ASSERT_EQ(file.source.boxes().size(), originals.size());
    for (std::size_t i = 0; i < originals.size(); ++i)
        EXPECT_EQ(writtenAtTopLevel(*file.source.boxes()[i]), originals[i]) << i;
}

TEST(JpxBoxes, UuidBoxesAreFoundByTheirWholeIdentifier) {
    // Equal up to a zero byte and differing only in the last three: a comparison that stopped at
    // the zero, or short of the end, would take the first for the second.
    BoxUuid first = {0x10, 0x20, 0x00, 0x30, 0x40, 0x50, 0x60, 0x70,
                     0x80, 0x90, 0xA0, 0xB0, 0xC0, 0x01, 0x02, 0x03};
    // second differs from first only in indexes 13 to 15, which come after the zero at index 2.
    BoxUuid second = first;
    second[13] = 0x04;
    second[14] = 0x05;
    second[15] = 0x06;
    BoxUuid absent = first;
    // absent differs from first only in its last byte.
    absent[15] = 0xFF;
    // A res box sits between the two UUID boxes, so a lookup has to step over a box that has no
    // object.
    BoxFile file(fileWith({uuidBox(first, text("first")), jp2Box("res ", Bytes(4, 0)),
                           uuidBox(second, text("second"))}));
    ASSERT_EQ(file.status, Status::Ok);
    struct Case {
        const BoxUuid& id;
        int status;
        Bytes data;
    };
    const Case cases[] = {
        {first, Status::Ok, text("first")},
        {second, Status::Ok, text("second")},
        {absent, Status::JP2UuidNotFound, {}},
    };
    for (const Case& c : cases) {
        // data is seeded with 42, so the absent case shows that the output is cleared to empty,
        // not left as it was.
        Bytes data = {42};
        EXPECT_EQ(file.source.readUuidBox(c.id, data), c.status);
        EXPECT_EQ(data, c.data);
        EXPECT_FALSE(file.streamOpen());

        auto stream = newMemoryStream();
        // The copy writes the same bytes as readUuidBox, meaning the data after the identifier,
        // and writes nothing when the identifier is absent.
        EXPECT_EQ(file.source.copyUuidBoxTo(c.id, *stream), c.status);
        EXPECT_EQ(fixtures::contentOf(*stream), c.data);
    }
}

// `depth` associations inside each other around a label.
Bytes nestedAssociations(int depth) {
    // Depth 0 gives the bare label, and depth 2 gives asoc(asoc(lbl)).
    Bytes box = jp2Box("lbl ", text("deep"));
    for (int i = 0; i < depth; ++i)
        box = asocBox({box});
    return box;
}

TEST(JpxBoxes, MalformedBoxesRefuseTheFile) {
    const Bytes label = jp2Box("lbl ", text("x"));
    // A length field of 1 means an 8-byte extended length follows, as JP2 boxes define. This one
    // gives 15, which is less than the 16-byte header it needs.
    Bytes extendedTooShort = {0, 0, 0, 1, 'x', 'm', 'l', ' ', 0, 0, 0, 0, 0, 0, 0, 15};
    Bytes passingItsParent = label;
    // Sets the low byte of the label's big-endian length to 40, while the association holds only
    // the label's 9 bytes, so the sub-box claims to run past its parent.
    passingItsParent[3] = 40;
    struct Case {
        const char* name;
        Bytes box;
        int status;
    };
    // Length 5 is below the 8-byte box header, and length 0, meaning "to the end", is refused
    // inside an association. Nesting is accepted to a depth of 32 and refused at 33. A UUID box
    // needs 16 bytes for its identifier. At the top level, the bad extended length gives
    // JP2NotJpeg2000 instead of JP2BoxNotRead.
    const Case cases[] = {
        {"sub-box length 5", asocBox({label, {0, 0, 0, 5, 'x', 'm', 'l', ' '}}),
         Status::JP2BoxNotRead},
        {"sub-box extended length below 16", asocBox({label, extendedTooShort}),
         Status::JP2BoxNotRead},
        {"sub-box passing its association", asocBox({passingItsParent}), Status::JP2BoxNotRead},
        {"sub-box running to the end", asocBox({label, {0, 0, 0, 0, 'x', 'm', 'l', ' '}}),
         Status::JP2BoxNotRead},
        {"32 associations deep", nestedAssociations(32), Status::Ok},
        {"33 associations deep", nestedAssociations(33), Status::JP2BoxNotRead},
        {"UUID box shorter than its identifier", jp2Box("uuid", Bytes(15, 1)),
         Status::JP2BoxNotRead},
        {"top-level extended length below 16", extendedTooShort, Status::JP2NotJpeg2000},
    };
    for (const Case& c : cases) {
        const BoxFile file(fileWith({c.box}));
        EXPECT_EQ(file.status, c.status) << c.name;
        // The stream is closed even when the open fails.
        EXPECT_FALSE(file.streamOpen()) << c.name;
    }
}

Bytes littleEndian32(std::uint32_t v) {
    // The least significant byte comes first, so 0x01020304 gives 04 03 02 01.
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// A chunk is a type byte, a zero byte, a 4-byte little-endian length and then the data. Because
// the length is a separate argument, a chunk can claim more bytes than it holds.
Bytes chunk(std::uint8_t type, const Bytes& data, std::uint32_t length) {
    return concat({{type, 0}, littleEndian32(length), data});
}

Bytes chunk(std::uint8_t type, const Bytes& data) {
    return chunk(type, data, std::uint32_t(data.size()));
}

// Each term's 64-bit pattern is written least significant byte first, 8 bytes per term, so six
// terms make a 48-byte geo chunk.
Bytes geoData(const std::vector<double>& terms) {
    Bytes data;
    for (const double term : terms) {
        const auto bits = std::bit_cast<std::uint64_t>(term);
        for (int b = 0; b < 8; ++b)
            data.push_back(std::uint8_t(bits >> (8 * b)));
    }
    return data;
}

// longHeader picks the other version bytes and adds 16 bytes. trailer is the number of zero bytes
// after the chunks. extraCount is added to the chunk count byte.
struct MsigLayout {
    std::vector<Bytes> chunks;
    bool longHeader = false;
    std::size_t trailer = 6;
    int extraCount = 0;
};

// The layout is "MSIG", 2 version bytes, 8 bytes, then 16 more for a long header, then the count
// byte at offset 14, or 30 with a long header, then one more byte, the chunks and the trailer. The
// count is stored in a single byte, so it wraps above 255.
Bytes msigPayload(const MsigLayout& layout) {
    Bytes payload = text("MSIG");
    const Bytes version = layout.longHeader ? Bytes{0x32, 0x10} : Bytes{0x01, 0x00};
    payload.insert(payload.end(), version.begin(), version.end());
    payload.insert(payload.end(), 8, 0xEE);
    if (layout.longHeader)
        payload.insert(payload.end(), 16, 0xDD);
    payload.push_back(std::uint8_t(int(layout.chunks.size()) + layout.extraCount));
    payload.push_back(0x5A);
    const Bytes chunks = concat(layout.chunks);
    payload.insert(payload.end(), chunks.begin(), chunks.end());
    payload.insert(payload.end(), layout.trailer, 0);
    return payload;
}

const std::vector<double> kPartGeo = {2, 0, 0, 2, 1000, 5000};

// The geo chunk must be exactly 48 bytes, so 40 is malformed. A length of 6 over 5 held bytes, and
// 0xFFFFFFFF, both overrun a payload that has no trailer. The trailer must be exactly 6 zero
// bytes. A geo chunk read before a failure is kept, which is why some malformed cases still have
// geo. The long-header cut at 29 bytes ends just before the count at offset 30. Type 9 gives
// kUnknownChunks, but the known chunks around it are still read.
TEST(MsigBox, ParseAnswersWhatThePayloadHolds) {
    const Bytes geo = chunk(0, geoData(kPartGeo));
    const Bytes longHeader = msigPayload({{}, true});
    struct Case {
        const char* name;
        Bytes payload;
        int answer;
        bool hasGeo;
    };
    const Case cases[] = {
        {"geo chunk", msigPayload({{geo}}), MsigBox::kParsed, true},
        {"long header", msigPayload({{chunk(1, text("user")), geo}, true}), MsigBox::kParsed, true},
        {"no chunks", msigPayload({}), MsigBox::kParsed, false},
        {"unknown type among known ones",
         msigPayload({{chunk(9, text("later")), geo, chunk(2, text("cmd"))}}),
         MsigBox::kUnknownChunks, true},
        {"40-byte geo chunk", msigPayload({{chunk(0, Bytes(40, 0))}}), MsigBox::kMalformed, false},
        {"chunk one byte past the end", msigPayload({{chunk(1, text("short"), 6)}, false, 0}),
         MsigBox::kMalformed, false},
        {"chunk length near 2^32", msigPayload({{chunk(1, text("short"), 0xFFFFFFFF)}, false, 0}),
         MsigBox::kMalformed, false},
        {"more chunks counted than held", msigPayload({{geo}, false, 6, 1}), MsigBox::kMalformed,
         true},
        {"trailer short", msigPayload({{geo}, false, 5}), MsigBox::kMalformed, true},
        {"bytes after the trailer", msigPayload({{geo}, false, 7}), MsigBox::kMalformed, true},
        {"ends inside the header", Bytes(text("MSIG\x01")), MsigBox::kMalformed, false},
        {"long header cut before the count", Bytes(longHeader.begin(), longHeader.begin() + 29),
         MsigBox::kMalformed, false},
        {"not MSIG", concat({text("MSIH"), Bytes(12, 0)}), MsigBox::kNotMsig, false},
        {"empty", {}, MsigBox::kNotMsig, false},
    };
    for (const Case& c : cases) {
        MsigBox box;
        // An allocation of the payload's exact size, so that a read past its end leaves it.
        const auto copy = std::make_unique<std::uint8_t[]>(c.payload.size());
        std::copy(c.payload.begin(), c.payload.end(), copy.get());
        EXPECT_EQ(box.parse(copy.get(), c.payload.size()), c.answer) << c.name;
        EXPECT_EQ(box.geoChunk().has_value(), c.hasGeo) << c.name;
    }
}

TEST(MsigBox, ChunksSerializeAsTheyWereStored) {
    const std::vector<Bytes> chunks = {chunk(0, geoData({1.5, -0.25, 0.125, 3, -7e6, 4e-3})),
                                       chunk(1, text("user")), chunk(2, {})};
    MsigBox box;
    ASSERT_EQ(box.parse(msigPayload({chunks}).data(), msigPayload({chunks}).size()),
              MsigBox::kParsed);
    ASSERT_EQ(box.chunks().size(), chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Bytes out;
        // Each chunk's serialized bytes must equal the bytes it was parsed from, including the
        // type 2 chunk with no data.
        ASSERT_TRUE(box.chunks()[i]->serialize(out));
        EXPECT_EQ(out, chunks[i]) << i;
    }
}

TEST(MsigBox, GeoChunkFromTheFileGivesTheWorldFileTerms) {
    // Goes through the whole path: the file, the UUID lookup, the MSIG parse and the geo terms.
    BoxFile file(fileWith({uuidBox(MsigUuid, msigPayload({{chunk(0, geoData(kPartGeo))}}))}));
    ASSERT_EQ(file.status, Status::Ok);
    Bytes payload;
    ASSERT_EQ(file.source.readUuidBox(MsigUuid, payload), Status::Ok);
    MsigBox box;
    ASSERT_EQ(box.parse(payload.data(), payload.size()), MsigBox::kParsed);
    const auto terms = box.geoChunk();
    ASSERT_TRUE(terms.has_value());
    // Upper-left (1000, 5000), x resolution 2, y resolution stored positive: -2 on the image.
    EXPECT_EQ((*terms)[4], 1000.0);
    EXPECT_EQ((*terms)[5], 5000.0);
    EXPECT_EQ((*terms)[0], 2.0);
    // Term 3 holds 2; negating it gives the y resolution of -2 on the image.
    EXPECT_EQ(-(*terms)[3], -2.0);
    EXPECT_EQ((*terms)[1], 0.0);
    EXPECT_EQ((*terms)[2], 0.0);
}

// startRewrite(n) counts n bytes back from the end of what was written. The expected bytes show
// that 4 back from 6 bytes starts at offset 2, so "XY" replaces "cd". It refuses -1 and 7, which
// is more than was written. endRewrite works only after a startRewrite, and after it, a write
// appends at the end again.
TEST(J2KCompressedTarget, RewritesStayInsideWhatWasWritten) {
    auto stream = newMemoryStream();
    J2KCompressedTarget target(*stream);
    const Bytes bytes = text("abcdef");
    ASSERT_TRUE(target.write(bytes.data(), int(bytes.size())));
    EXPECT_FALSE(target.endRewrite());
    EXPECT_FALSE(target.startRewrite(-1));
    EXPECT_FALSE(target.startRewrite(7));
    ASSERT_TRUE(target.startRewrite(4));
    ASSERT_TRUE(target.write(reinterpret_cast<const std::uint8_t*>("XY"), 2));
    ASSERT_TRUE(target.endRewrite());
    EXPECT_FALSE(target.endRewrite());
    ASSERT_TRUE(target.write(reinterpret_cast<const std::uint8_t*>("g"), 1));
    EXPECT_EQ(fixtures::contentOf(*stream), text("abXYefg"));
}

} // namespace
} // namespace Parvix
