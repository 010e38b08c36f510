/*
 * Checks a test-side encoder against the decoder by writing images with it and reading them back
 * through the decoder's own classes. The flow is generatedImage, then encodeImage, then
 * writeContainer, and then WX3FileSimpleContainer and WX3FileSimpleImageSource for the header
 * fields. After that, readPlaneset and WX3PlaneRecord give the raw records, decodeWX3Subblock
 * gives the coefficients, and inverse53 and lowBand53 give the pixels. The first test makes sure
 * the encoder's subblock order equals the decoder's descriptor walk, which the round-trip test
 * depends on to index descriptors. Further tests cover multi-image containers with metadata, a
 * bundled sample file, the PNM reader and options the encoder must refuse.
 */
#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "support/fixtures/StreamBytes.h"
#include "support/stream/PXIOFileStream.h"
#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"
#include "wavix/lock/PXLock.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3BitplaneDecoder.h"
#include "wavix/wx3/WX3ColorTransformSupport.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneRecordIO.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3Varint.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Parvix {
namespace {

using fixtures::Bytes;
using fixtures::memoryStreamWith;
using testenc::EncodeOptions;
using testenc::Plane;

// The decoder's image info of a width x height image of that grid.
WX3ImageInfo infoOf(std::uint32_t w, std::uint32_t h, int levels, std::uint16_t s,
                    std::uint16_t bands = 1) {
    // computeGeometry must succeed before subbands() or totalSubblocks() mean anything; EXPECT is
    // used rather than ASSERT because gtest's ASSERT macros only work in functions returning void.
    WX3ImageInfo info;
    info.width = w;
    info.height = h;
    info.levelCount = std::uint8_t(levels);
    info.subblockSize = s;
    info.bandCount = bands;
    EXPECT_EQ(info.computeGeometry(), Status::Ok);
    return info;
}

// The encoder's subband table and both orders against the decoder's, which derive them from the
// same size by their own code.
TEST(WX3ImageEncoder, SubblockOrdersMatchTheDescriptorWalk) {
    struct Case {
        std::uint32_t w, h;
        int levels;
        std::uint16_t s;
    };
    // Includes subblock sizes that are not powers of two (37, 7), odd sizes, zero levels, a very
    // wide image and a very tall one, so rounding in either implementation shows up.
    const Case cases[] = {{1000, 600, 4, 64}, {1000, 601, 2, 64}, {257, 130, 3, 32},
                          {70, 53, 3, 37},    {64, 64, 2, 32},    {20, 17, 0, 8},
                          {300, 45, 6, 16},   {45, 300, 5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " L" << c.levels << " S" << c.s);
        const WX3ImageInfo info = infoOf(c.w, c.h, c.levels, c.s);
        const auto shapes = testenc::subbandShapes(c.w, c.h, c.levels, c.s);
        // The count is asserted first so that the indexed loop below never reads past the
        // decoder's table.
        ASSERT_EQ(shapes.size(), info.subbands().size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(shapes[i].width, info.subbands()[i].width);
            EXPECT_EQ(shapes[i].height, info.subbands()[i].height);
        }
        // Both ordering kinds must match; the iterator is initialised with the same kind byte the
        // encoder takes.
        for (const std::uint8_t kind : {testenc::kSubbandOrder, testenc::kPipeOrder}) {
            const auto order = testenc::subblockOrder(c.w, c.h, c.levels, c.s, kind);
            ASSERT_EQ(order.size(), info.totalSubblocks());
            WX3PlaneDescIter iter;
            ASSERT_TRUE(iter.init(info, kind));
            iter.start();
            // Each step pairs the encoder's next subblock with the iterator's current one, so any
            // difference in order fails at the first subblock that differs.
            for (const testenc::SubblockRef& ref : order) {
                ASSERT_FALSE(iter.isDone());
                ASSERT_EQ(iter.current().subband, ref.subband) << "kind " << int(kind);
                ASSERT_EQ(iter.current().subblock, ref.index) << "kind " << int(kind);
                // The iterator is moved on by 32 per subblock, the same number of descriptors per
                // subblock and band that the round-trip test uses to size the planeset.
                iter.advance(32);
            }
            // The iterator must be exhausted exactly when the encoder's list ends, with no extra
            // subblocks on the decoder side.
            EXPECT_TRUE(iter.isDone());
        }
    }
    // Any kind byte other than the two orders is rejected with invalid_argument.
    EXPECT_THROW(testenc::subblockOrder(64, 64, 2, 32, 2), std::invalid_argument);
}

// What one image of the round-trip table is made of.
struct Case {
    const char* name;
    std::uint32_t w, h;
    std::size_t bands;
    std::int32_t lo, hi;
    EncodeOptions options;
};

// Builds options from positional arguments; every other field keeps its default, and the table
// cases set those fields afterwards.
EncodeOptions opts(int levels, std::uint16_t s, std::uint8_t sample, std::uint8_t ordering,
                   std::uint8_t layout, std::uint8_t minor) {
    EncodeOptions o;
    o.levels = levels;
    o.subblock = s;
    o.sampleCode = sample;
    o.ordering = ordering;
    o.layout = layout;
    o.minor = minor;
    return o;
}

// Between them the cases use both orders, all three layouts, minor versions 0 and 1, sample codes
// from 5 to 13, all plane policies, coarsening, crops with both level shifts, and image and scale
// locks.
std::vector<Case> roundTripCases() {
    using testenc::Crop, testenc::LockKey, testenc::LockRecipe, testenc::PlanePolicy,
        testenc::seededBytes, testenc::kLayoutDataFirst, testenc::kLayoutInterleaved,
        testenc::kLayoutRasterBlock, testenc::kPipeOrder, testenc::kSubbandOrder;
    std::vector<Case> cases;
    cases.push_back({"grey interleaved", 61, 45, 1, 0, 255,
                     opts(2, 32, 5, kSubbandOrder, kLayoutInterleaved, 1)});
    {
        Case c{"pipe data-first minor 0, raw planes, distortion", 61, 45, 1, 0, 255,
               opts(2, 32, 5, kPipeOrder, kLayoutDataFirst, 0)};
        c.options.policy = PlanePolicy::AllRaw;
        c.options.distortion = true;
        cases.push_back(c);
    }
    {
        Case c{"RGB raster-block coarsened",
               70,
               53,
               3,
               0,
               255,
               opts(3, 37, 5, kPipeOrder, kLayoutRasterBlock, 1)};
        c.options.policy = PlanePolicy::Alternating;
        c.options.coarsen = true;
        c.options.sections = 3;
        cases.push_back(c);
    }
    {
        Case c{"four bands 16-bit",
               64,
               64,
               4,
               0,
               65535,
               opts(2, 64, 7, kSubbandOrder, kLayoutDataFirst, 1)};
        c.options.policy = PlanePolicy::RawThenCoded;
        cases.push_back(c);
    }
    cases.push_back({"signed 16-bit pipe interleaved minor 0", 50, 40, 1, -32768, 32767,
                     opts(1, 32, 8, kPipeOrder, kLayoutInterleaved, 0)});
    cases.push_back({"signed 8-bit", 33, 35, 1, -128, 127,
                     opts(3, 8, 6, kSubbandOrder, kLayoutRasterBlock, 1)});
    {
        Case c{"float with scale and offset",
               45,
               33,
               1,
               -1000,
               1000,
               opts(2, 32, 13, kSubbandOrder, kLayoutDataFirst, 0)};
        c.options.perBand = {{0.5f, -3.0f}};
        cases.push_back(c);
    }
    // The range is ±2^24 (±16777216), wide enough to need more than 16 bits.
    cases.push_back({"32-bit signed", 40, 36, 1, -(1 << 24), 1 << 24,
                     opts(2, 32, 10, kPipeOrder, kLayoutInterleaved, 1)});
    cases.push_back({"32-bit unsigned", 40, 36, 1, 0, 1 << 25,
                     opts(2, 16, 9, kSubbandOrder, kLayoutDataFirst, 1)});
    {
        Case c{"six levels, coarsened",
               200,
               193,
               1,
               0,
               255,
               opts(6, 64, 5, kPipeOrder, kLayoutRasterBlock, 1)};
        c.options.coarsen = true;
        c.options.sections = 5;
        cases.push_back(c);
    }
    // With zero levels there is a single subband, so only the coarsest-band path is tested.
    cases.push_back(
        {"no levels", 20, 17, 1, 0, 255, opts(0, 8, 5, kPipeOrder, kLayoutDataFirst, 1)});
    {
        Case c{"cropped, level shift 0",
               57,
               41,
               1,
               0,
               255,
               opts(2, 16, 5, kSubbandOrder, kLayoutInterleaved, 1)};
        // The crop corners are inclusive; the final field is the level shift the header must
        // report.
        c.options.crop = Crop{10, 4, 40, 30, 0};
        cases.push_back(c);
    }
    {
        Case c{"RGB cropped, level shift 1, coarsened",       57, 41, 3, 0, 255,
               opts(3, 8, 5, kPipeOrder, kLayoutDataFirst, 1)};
        c.options.crop = Crop{5, 3, 20, 14, 1};
        c.options.coarsen = true;
        cases.push_back(c);
    }
    {
        Case c{"image lock", 48, 40, 1, 0, 255, opts(2, 16, 5, kSubbandOrder, kLayoutDataFirst, 1)};
        // keyIndexWidth is set together with the lock; RefusedArguments shows that a key index
        // width without a lock is refused.
        c.options.lock = LockRecipe{1, 0, 0, {}, {LockKey{1, seededBytes(3, 24), "pw"}}, false};
        c.options.keyIndexWidth = 1;
        cases.push_back(c);
    }
    {
        Case c{"scale lock, old layout",
               48,
               40,
               1,
               0,
               255,
               opts(3, 16, 5, kPipeOrder, kLayoutInterleaved, 1)};
        const LockKey key{1, seededBytes(4, 24), "pw"};
        // The same key is given twice, and the last field selects the old record-key layout that
        // the decipher step below passes to recordKeyOf.
        c.options.lock = LockRecipe{2, 1, 2, {}, {key, key}, true};
        c.options.keyIndexWidth = 2;
        c.options.distortion = true;
        cases.push_back(c);
    }
    return cases;
}

// Reads a planeset payload of any layout back with the decoder's record readers, one entry per
// descriptor; the payload runs to the end of the file.
testenc::Descriptors readPlaneset(const Bytes& file, std::uint64_t payload, std::uint8_t layout,
                                  bool wide, std::uint64_t packetHeaderSize, bool distortion,
                                  std::uint8_t keyWidth, std::uint64_t descriptors) {
    // Holds one optional per descriptor; an entry that stays empty means that descriptor has no
    // record.
    testenc::Descriptors out(descriptors);
    // Reads a big-endian unsigned integer of width bytes; for example, bytes 00 00 01 02 with
    // width 4 give 258. file.at throws if the field runs past the end of the file.
    auto number = [&](std::uint64_t at, int width) {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | file.at(std::size_t(at + std::uint64_t(i)));
        return v;
    };
    // One header area over every descriptor; answers the bytes it took.
    auto walk = [&](std::uint64_t headerStart, std::uint64_t bodyStart, bool interleaved) {
        auto headers = memoryStreamWith(file);
        auto bodies = memoryStreamWith(file);
        EXPECT_EQ(headers->seek(std::int64_t(headerStart), PXSeekBegin), Status::Ok);
        EXPECT_EQ(bodies->seek(std::int64_t(bodyStart), PXSeekBegin), Status::Ok);
        WX3RecordInput headerInput(*headers, file.size() - headerStart);
        WX3RecordInput bodyInput(*bodies, interleaved ? 0 : headerStart - bodyStart);
        std::uint64_t index = 0;
        while (index < descriptors) {
            WX3RecordHeader header;
            if (readRecordHeader(headerInput, wide, header) != Status::Ok) {
                ADD_FAILURE() << "header at descriptor " << index;
                break;
            }
            // A header that is not a record stands for a run of header.value descriptors with no
            // record, so the index skips over them.
            if (!header.isRecord) {
                index += header.value;
                continue;
            }
            WX3PlaneRecord record;
            EXPECT_EQ(readRecordBody(interleaved ? headerInput : bodyInput, header, distortion,
                                     keyWidth, record),
                      Status::Ok);
            // Catches a header stream that covers the same descriptor twice.
            EXPECT_FALSE(out[index].has_value()) << "two records for descriptor " << index;
            testenc::Record r{record.isRaw(), {}, record.distortionValue, record.keyIndex};
            // A record with no data is stored as empty bytes, which compares equal to the
            // encoder's empty descriptor.
            if (record.data() != nullptr)
                r.data.assign(record.data(), record.data() + record.length);
            out[index++] = r;
        }
        EXPECT_EQ(index, descriptors);
        // In the separated layouts the bodies must fill their span exactly, with no gap or overlap
        // before the header area.
        if (!interleaved) {
            EXPECT_EQ(bodyInput.left(), 0u) << "the bodies end where the header area starts";
        }
        // The result is the number of header bytes used, which tells the caller where the next
        // area starts.
        return file.size() - headerStart - headerInput.left();
    };
    std::uint64_t end = 0;
    // payload is ten bytes before planeDataOffset(), so payload + 10 is where the layout-specific
    // data begins.
    if (layout == testenc::kLayoutInterleaved) {
        end = payload + 10 + walk(payload + 10, 0, true);
    } else if (layout == testenc::kLayoutDataFirst) {
        // Data-first stores the offset of the header area as 8 bytes when wide (minor 1) and 4
        // bytes otherwise. The wide offset counts from payload and the narrow one from the start
        // of the packet header. Bodies follow the offset field. For example, with a wide offset of
        // 100 the headers start at payload + 100 and the bodies run from payload + 18 for 82
        // bytes.
        const std::uint64_t offset = wide ? number(payload + 10, 8) : number(payload + 10, 4);
        const std::uint64_t headers = wide ? payload + offset : payload - packetHeaderSize + offset;
        end = headers + walk(headers, payload + (wide ? 18 : 14), false);
    } else {
        // Raster-block has an 8-byte block count at payload + 10. Each block has its own 8-byte
        // header offset, measured from ten bytes before that field, followed by its bodies. The
        // next block starts where the previous header area ended.
        std::uint64_t at = payload + 18;
        for (std::uint64_t block = number(payload + 10, 8); block > 0; --block) {
            const std::uint64_t headers = at - 10 + number(at, 8);
            at = headers + walk(headers, at + 8, false);
        }
        end = at;
    }
    // The payload must run to the end of the file, so the last header area has to end exactly
    // there.
    EXPECT_EQ(end, file.size()) << "the header area ends the payload";
    return out;
}

// The encoder's coefficients of every band, colour transform undone by the decoder's inverse.
std::vector<std::vector<Plane>> untransformed(std::vector<std::vector<Plane>> bands,
                                              const WX3ImageInfo& info) {
    // A null transformer means there is no colour transform to undo, so the bands are returned
    // unchanged. Otherwise the first three bands are transformed in place, one subband at a time,
    // as three parallel rows of the same length.
    const auto transformer = WX3ColorTransformSupport::createTransformer(info, true, nullptr);
    if (!transformer)
        return bands;
    for (std::size_t s = 0; s < bands[0].size(); ++s) {
        std::int32_t* const rows[3] = {bands[0][s].samples.data(), bands[1][s].samples.data(),
                                       bands[2][s].samples.data()};
        transformer->transform(rows, std::int64_t(bands[0][s].samples.size()));
    }
    return bands;
}

TEST(WX3ImageEncoder, ImagesReadBackThroughTheDecoderSide) {
    // caseIndex is the random seed and also picks the container variant: even cases are written as
    // WX4 and every third case carries a contents packet.
    int caseIndex = 0;
    for (const Case& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const testenc::SourceImage source =
            testenc::generatedImage(c.w, c.h, c.bands, std::uint32_t(++caseIndex), c.lo, c.hi);
        const testenc::EncodedImage image = testenc::encodeImage(source, c.options);
        const bool wx4 = caseIndex % 2 == 0;
        const Bytes file =
            testenc::writeContainer(wx4 ? testenc::kWX4Version : testenc::kWX3Version,
                                    {{image, {}, {}}}, caseIndex % 3 == 0);

        // Container, image list and header record.
        auto stream = memoryStreamWith(file);
        (void)stream->close();
        WX3FileSimpleContainer container(*stream, false);
        ASSERT_EQ(container.open(), Status::Ok);
        ASSERT_EQ(container.imageList().size(), 1u);
        // The image type in the list must follow the container version chosen above.
        EXPECT_EQ(container.imageList().front().imageType, wx4 ? WX3ImageTypeWX4 : WX3ImageTypeWX3);
        WX3FileSimpleImageSource imageSource(container, 1);
        ASSERT_EQ(imageSource.open(), Status::Ok);
        const WX3ImageInfo& info = imageSource.imageInfo();
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.levelCount, c.options.levels);
        EXPECT_EQ(info.bandCount, c.bands);
        EXPECT_EQ(info.subblockSize, c.options.subblock);
        EXPECT_EQ(info.sampleCode, c.options.sampleCode);
        EXPECT_EQ(info.distortion != 0, c.options.distortion);
        EXPECT_EQ(info.locked != 0, c.options.lock.has_value());
        EXPECT_EQ(info.keyIndexWidth, c.options.keyIndexWidth);
        EXPECT_EQ(info.p3, 0);
        EXPECT_EQ(info.p5, 0u);
        EXPECT_EQ(info.p2, c.bands >= 3 ? 4 : 254);
        // Each generated sample must lie inside the dynamic range the header declares.
        for (const Plane& band : source.bands)
            for (const std::int32_t v : band.samples)
                ASSERT_TRUE(v >= info.dynamicRangeMin && v <= info.dynamicRangeMax) << v;
        // Per-band ranges are expected only with sample code 13, the float case that also sets a
        // per-band scale and offset.
        EXPECT_EQ(info.hasPerBandRanges(), c.options.sampleCode == 13);
        if (c.options.crop) {
            const testenc::Crop& k = *c.options.crop;
            EXPECT_EQ(info.cropRect(), (IntRect{std::int32_t(k.x0), std::int32_t(k.y0),
                                                std::int32_t(k.x1), std::int32_t(k.y1)}));
            EXPECT_EQ(info.levelShift(), k.levelShift);
            // The source width is the inclusive crop width; for example, Crop{10, 4, 40, 30} gives
            // 40 - 10 + 1 = 31.
            EXPECT_EQ(imageSource.width(), k.x1 - k.x0 + 1);
        }

        // The lock as the decoder reads it names the key the encoder enciphered each plane with.
        if (c.options.lock) {
            WX3Packet* packet = nullptr;
            // Fields given as ~0u match any value, which the two-image test depends on when
            // findPackets returns both planesets.
            ASSERT_EQ(container.findPacket(WX3PacketType(5, ~0u, ~0u, 1), packet), Status::Ok);
            auto* security = dynamic_cast<WX3SecurityPacket*>(packet);
            ASSERT_NE(security, nullptr);
            ASSERT_NE(security->lock(), nullptr);
            // Every subband index from 0 to 4 × levels must map to the key index the encoder's
            // recipe assigns to it.
            for (int s = 0; s <= 4 * c.options.levels; ++s)
                EXPECT_EQ(security->lock()->keyIndexOf({std::uint8_t(s)}),
                          testenc::lockKeyIndex(*c.options.lock, std::uint8_t(s)))
                    << "subband " << s;
        }

        // The planeset packet and its records.
        WX3Packet* packet = nullptr;
        ASSERT_EQ(container.findPacket(WX3PacketType(4, ~0u, ~0u, 1), packet), Status::Ok);
        auto* planeset = dynamic_cast<WX3PlanesetPacket*>(packet);
        ASSERT_NE(planeset, nullptr);
        EXPECT_EQ(planeset->orderingKind(), c.options.ordering);
        EXPECT_EQ(planeset->layout(), c.options.layout);
        EXPECT_EQ(planeset->packetType().version2(), c.options.minor);
        // Only descriptors that hold a record count, so planesets that mix recorded and empty
        // descriptors check the header's total.
        std::uint64_t records = 0;
        for (const auto& d : image.descriptors)
            records += d ? 1 : 0;
        EXPECT_EQ(planeset->recordCount(), records);
        // For example, three bands over 10 subblocks give 3 × 10 × 32 = 960 descriptors.
        const std::uint64_t count = std::uint64_t(c.bands) * info.totalSubblocks() * 32;
        const testenc::Descriptors back =
            readPlaneset(file, planeset->planeDataOffset() - 10, c.options.layout,
                         c.options.minor == 1, planeset->packetType().readHeaderSize(),
                         c.options.distortion, c.options.keyIndexWidth, count);
        // The comparison covers the raw flag, data bytes, distortion value and key index of every
        // descriptor, including empty ones.
        ASSERT_EQ(back, image.descriptors);

        // Every subblock decodes to the encoder's coefficients over the region the decoder's
        // geometry names, and to zero elsewhere.
        const auto order = testenc::subblockOrder(c.w, c.h, c.options.levels, c.options.subblock,
                                                  c.options.ordering);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const testenc::SubblockRef ref = order[k];
            WX3SubblockGeometry geometry;
            geometry.init(info, ref.subband, ref.index, std::uint16_t(c.bands));
            const auto& shape = info.subbands()[ref.subband];
            // Subblocks are numbered row-major within their subband's grid.
            const std::uint32_t row = ref.index / shape.columns;
            const std::uint32_t column = ref.index % shape.columns;
            // With no crop, the region is taken from the full image with level shift 0.
            const testenc::Region region = testenc::codedRegion(
                c.w, c.h, c.options.levels, c.options.subblock,
                c.options.crop.value_or(testenc::Crop{0, 0, c.w - 1, c.h - 1, 0}), ref.subband, row,
                column, {shape.width, shape.height, shape.rows, shape.columns});
            // An empty region means the subblock lies wholly outside the crop; its geometry is not
            // compared and it must decode to zeros.
            const bool coded = region.x0 <= region.x1 && region.y0 <= region.y1;
            if (coded) {
                ASSERT_EQ(std::tie(region.x0, region.x1, region.y0, region.y1),
                          std::tie(geometry.x0, geometry.x1, geometry.y0, geometry.y1))
                    << "subband " << int(ref.subband) << " subblock " << ref.index;
            }
            std::vector<WX3PlaneRecord> planes(c.bands * 32);
            std::vector<Bytes> plain(c.bands * 32);
            for (std::size_t p = 0; p < planes.size(); ++p) {
                const auto& d = back[k * planes.size() + p];
                if (!d)
                    continue;
                plain[p] = d->data;
                // On locked images, every non-empty record is deciphered with the record key built
                // from its subband's lock key before it is decoded; unlocked images use -1 and are
                // left as they are.
                const int key =
                    c.options.lock ? testenc::lockKeyIndex(*c.options.lock, ref.subband) : -1;
                if (key >= 0 && !plain[p].empty())
                    plain[p] = testenc::bfCfb64(
                        testenc::recordKeyOf(c.options.lock->keys[std::size_t(key)],
                                             c.options.lock->oldLayout),
                        plain[p], false);
                // Empty planes are given a null pointer, as readPlaneset did for records without
                // data.
                planes[p].set(plain[p].empty() ? nullptr : plain[p].data(),
                              std::uint32_t(plain[p].size()), d->distortion, d->raw);
            }
            // Each band gets a separate output buffer of geometry.width × geometry.height samples.
            std::vector<std::vector<std::int32_t>> outputs(
                c.bands, std::vector<std::int32_t>(std::size_t(geometry.width) * geometry.height));
            std::vector<std::int32_t*> pointers;
            for (auto& o : outputs)
                pointers.push_back(o.data());
            WX3BitplaneDecoder decoder;
            decoder.init(geometry);
            decodeWX3Subblock(decoder, planes.data(), pointers.data(), 0, geometry.width, true);
            decoder.release();
            for (std::size_t b = 0; b < c.bands; ++b)
                for (std::uint32_t y = 0; y < geometry.height; ++y)
                    for (std::uint32_t x = 0; x < geometry.width; ++x) {
                        const bool inside =
                            coded && std::int32_t(x) >= region.x0 && std::int32_t(x) <= region.x1 &&
                            std::int32_t(y) >= region.y0 && std::int32_t(y) <= region.y1;
                        // Inside the coded region, the expected value is the encoder's coefficient
                        // at the subblock's offset in its subband, column × S + x and row × S + y;
                        // everywhere else it is zero.
                        const std::int32_t expected =
                            inside
                                ? image.coefficients[b][ref.subband].at(
                                      column * c.options.subblock + x, row * c.options.subblock + y)
                                : 0;
                        ASSERT_EQ(outputs[b][std::size_t(y) * geometry.width + x], expected)
                            << "band " << b << " subband " << int(ref.subband) << " subblock "
                            << ref.index << " at " << x << "," << y;
                    }
        }

        // The coefficients, colour transform undone by the decoder's inverse, give the source at
        // full resolution and the encoder's low band at every coarser one.
        const auto bands = untransformed(image.coefficients, info);
        for (std::size_t b = 0; b < c.bands; ++b)
            for (int r = 0; r <= c.options.levels; ++r)
                ASSERT_EQ(testenc::inverse53(bands[b], c.options.levels, r),
                          testenc::lowBand53(source.bands[b], c.options.levels, r))
                    << "band " << b << " resolution " << r;
        // For example, with three levels the band checked is index 4 × 2 + 1 = 9.
        if (c.options.coarsen) {
            bool nonZero = false;
            for (const std::int32_t v :
                 bands[0][std::size_t(4 * (c.options.levels - 1) + 1)].samples)
                nonZero = nonZero || v != 0;
            EXPECT_TRUE(nonZero) << "the finest correction band carries the residual";
        }
    }
}

// Several images, both metadata kinds and a version-1 contents packet in one container.
TEST(WX3ImageEncoder, ContainersOfSeveralImagesWithMetadataAndContents) {
    // contentsImageId must be 1 when the contents packet is written and -1 otherwise.
    for (const bool contents : {false, true}) {
        SCOPED_TRACE(contents ? "with contents" : "without contents");
        testenc::InfoHeader info;
        // The upper-left X (1000) and the Y resolution (0.25) are read back below from the first
        // and sixth values.
        info.geo = std::array<double, 6>{1000.0, 2000.0, 0.0, 0.0, 0.5, 0.25};
        // One of the two items has an empty value; both must still be in the database count below.
        const Bytes metadata = testenc::classicalMetadata({{"IMAGE::TITLE", "test"}, {"X", ""}});
        std::vector<testenc::ContainerImage> images;
        images.push_back({testenc::encodeImage(testenc::generatedImage(40, 30, 1, 1, 0, 255),
                                               opts(2, 16, 5, 5, testenc::kLayoutDataFirst, 0)),
                          info, metadata});
        images.push_back({testenc::encodeImage(testenc::generatedImage(30, 41, 3, 2, 0, 255),
                                               opts(1, 32, 5, 1, testenc::kLayoutInterleaved, 1)),
                          {},
                          {}});
        const Bytes file = testenc::writeContainer(testenc::kWX4Version, images, contents);
        auto stream = memoryStreamWith(file);
        (void)stream->close();
        WX3FileSimpleContainer container(*stream, false);
        ASSERT_EQ(container.open(), Status::Ok);
        ASSERT_EQ(container.imageList().size(), 2u);
        // Images are numbered from 1 in the order they were added, so the second image has ID 2.
        EXPECT_EQ(container.imageList().back().imageId, 2u);
        EXPECT_EQ(container.contentsImageId(), contents ? 1 : -1);
        WX3List<DBObjectProxy*> planesets;
        ASSERT_EQ(container.findPackets(WX3PacketType(4, ~0u, ~0u, ~0u), planesets), Status::Ok);
        EXPECT_EQ(planesets.size(), 2u);

        WX3FileSimpleImageSource first(container, 1);
        ASSERT_EQ(first.open(), Status::Ok);
        ASSERT_TRUE(first.geoInfo().hasGeo);
        EXPECT_EQ(first.geoInfo().upperLeftX, 1000.0);
        EXPECT_EQ(first.geoInfo().resolutionY, 0.25);
        WX3FileSimpleImageSource second(container, 2);
        ASSERT_EQ(second.open(), Status::Ok);
        EXPECT_EQ(second.bandCount(), 3);
        // Only the first image was given an info header, so the second must report no geo
        // information.
        EXPECT_FALSE(second.geoInfo().hasGeo);

        // Only the first image was given metadata, so only one of these two item keys is present.
        ASSERT_TRUE(container.metadata().hasItem({1, 0, 1}));
        EXPECT_FALSE(container.metadata().hasItem({1, 0, 2}));
        // The metadata is copied into an empty memory stream, which is rewound before the
        // classical reader parses it.
        auto bytes = memoryStreamWith({});
        ASSERT_EQ(container.metadata().readMetadata({1, 0, 1}, *bytes), Status::Ok);
        ASSERT_EQ(bytes->seek(0, PXSeekBegin), Status::Ok);
        PXIMetadataDatabase database;
        PXIMetadataClassicalReader reader(database, *bytes);
        ASSERT_EQ(reader.read(), Status::Ok);
        EXPECT_EQ(database.count(), 2);
        EXPECT_TRUE(database.hasName("IMAGE::TITLE"));
    }
}

// The sample in samples/, made by the command from a cut of terrain.tif (see the README).
TEST(WX3ImageEncoder, TheBundledSampleOpens) {
    auto stream = std::make_unique<PXIOFileStream>();
    // The path comes from a build-time macro; the checks below pin the sample's size, bands,
    // levels, order and layout.
    ASSERT_EQ(stream->setUpFromAnsiPath(TELLURA_SAMPLE_WX4, "rb"), Status::Ok);
    WX3FileSimpleContainer container(*stream, false);
    ASSERT_EQ(container.open(), Status::Ok);
    EXPECT_EQ(container.contentsImageId(), 1);
    WX3FileSimpleImageSource source(container, 1);
    ASSERT_EQ(source.open(), Status::Ok);
    EXPECT_EQ(source.width(), 160u);
    EXPECT_EQ(source.height(), 120u);
    EXPECT_EQ(source.bandCount(), 3);
    EXPECT_EQ(source.levelCount(), 3);
    EXPECT_TRUE(source.geoInfo().hasGeo);
    WX3Packet* packet = nullptr;
    ASSERT_EQ(container.findPacket(WX3PacketType(4, ~0u, ~0u, 1), packet), Status::Ok);
    auto* planeset = dynamic_cast<WX3PlanesetPacket*>(packet);
    ASSERT_NE(planeset, nullptr);
    EXPECT_EQ(planeset->orderingKind(), testenc::kPipeOrder);
    EXPECT_EQ(planeset->layout(), testenc::kLayoutDataFirst);
}

TEST(WX3ImageEncoder, PnmFiles) {
    // Makes a PNM file by appending the sample bytes directly after the text header.
    auto pnm = [](const std::string& head, const Bytes& samples) {
        Bytes file(head.begin(), head.end());
        file.insert(file.end(), samples.begin(), samples.end());
        return file;
    };
    const testenc::SourceImage grey =
        testenc::readPnm(pnm("P5\n# comment\n3 2\n255\n", {1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(grey.bands.size(), 1u);
    EXPECT_EQ(grey.width, 3u);
    EXPECT_EQ(grey.bands[0].at(2, 1), 6);
    const testenc::SourceImage colour =
        testenc::readPnm(pnm("P6 1 1 65535 ", {0x12, 0x34, 0, 1, 0xFF, 0xFF}));
    ASSERT_EQ(colour.bands.size(), 3u);
    EXPECT_EQ(colour.bands[0].at(0, 0), 0x1234);
    EXPECT_EQ(colour.bands[2].at(0, 0), 0xFFFF);
    // In order, the rejected inputs have one sample missing, use the ASCII P2 format, have zero
    // width, have a maxval over 65535, and have a header with no maxval.
    for (const Bytes& bad :
         {pnm("P5 3 2 255\n", {1, 2, 3, 4, 5}), pnm("P2 1 1 255\n", {1}), pnm("P5 0 1 255\n", {}),
          pnm("P5 1 1 70000\n", {1, 1}), pnm("P5 1 1", {})})
        EXPECT_THROW(testenc::readPnm(bad), std::invalid_argument);
}

TEST(WX3ImageEncoder, RefusedArguments) {
    const testenc::SourceImage image = testenc::generatedImage(32, 32, 1, 1, 0, 255);
    // Each refusal starts from default options with one field changed, so the exception can only
    // come from that field.
    const auto refused = [&](auto change) {
        EncodeOptions o;
        change(o);
        EXPECT_THROW(testenc::encodeImage(image, o), std::invalid_argument);
    };
    refused([](EncodeOptions& o) { o.layout = 1; });
    refused([](EncodeOptions& o) { o.minor = 2; });
    refused([](EncodeOptions& o) { o.sampleCode = 11; });
    refused([](EncodeOptions& o) { o.range = std::pair{0, 100}; });
    refused([](EncodeOptions& o) { o.crop = testenc::Crop{0, 0, 16, 15, 1}; });
    // Six levels are refused on this 32 × 32 image, although the 200 × 193 round-trip case accepts
    // six.
    refused([](EncodeOptions& o) { o.levels = 6; });
    refused([](EncodeOptions& o) { o.colourTransform = 4; });
    // A key index width without a lock is refused.
    refused([](EncodeOptions& o) { o.keyIndexWidth = 1; });
}

} // namespace
} // namespace Parvix
