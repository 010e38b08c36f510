/*
 * Checks that each writer reports a failure for an output stream that fills up at any byte of its
 * file. For each case a first write to a 1 GiB stream must succeed and measures the file's size
 * with tell. The same writer is then pointed at a fresh stream that fills at byte k, for every k
 * from 0 to the size minus one, and every status must be one that the case lists. The writer is
 * made and initialized once per case and reused, so each write must work after a failed one.
 */
#include "WriterScenes.h"
#include "core/PXStatus.h"
#include "formats/writers/BMPImageWriter.h"
#include "formats/writers/GIFImageWriter.h"
#include "formats/writers/GeoTIFFImageWriter.h"
#include "formats/writers/JpegImageWriter.h"
#include "formats/writers/PNGImageWriter.h"
#include "formats/writers/TIFFImageWriter.h"
#include "support/fixtures/FullDiskStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace Parvix {
namespace {

using namespace writers_test;

// One writer kind: the scene it is given, how it is made, and the statuses a full output may
// produce.
struct Case {
    const char* name;
    PXColorScheme scheme;
    std::uint16_t bands;
    PXSampleType type;
    std::function<std::unique_ptr<PXIGeoFileImageWriter>(PXIImageStage*)> make;
    // What a full output answers: the writer's own code, or the stream's error (ENOSPC); a TIFF
    // whose header cannot be written does not open.
    std::vector<int> statuses;
};

// For writers that initialize from the stage alone; a failed initialize is recorded without
// stopping the loop over cases.
template <class Writer>
std::unique_ptr<PXIGeoFileImageWriter> made(PXIImageStage* stage) {
    auto writer = std::make_unique<Writer>();
    EXPECT_EQ(writer->initialize(stage), 0);
    return writer;
}

// The JPEG writer's initialize takes two more arguments, so it needs its own factory.
std::unique_ptr<PXIGeoFileImageWriter> madeJpeg(PXIImageStage* stage) {
    auto writer = std::make_unique<JpegImageWriter>();
    EXPECT_EQ(writer->initialize(stage, 90, 0), 0);
    return writer;
}

// A caller's stream that fills up at every byte k of the file (headers, rows, trailer): every
// writer answers a failure, never 0.
TEST(WritersFullDisk, EveryByteOfTheOutputFailingIsAFailure) {
    const Case cases[] = {
        {"GeoTIFF",
         PXColorSchemeRGB,
         3,
         PXSampleTypeUInt8,
         made<GeoTIFFImageWriter>,
         {ENOSPC, Status::WriterTiffLibraryError, Status::WriterTiffNotOpened}},
        {"BMP", PXColorSchemeRGB, 3, PXSampleTypeUInt8, made<BMPImageWriter>, {ENOSPC}},
        {"PNG",
         PXColorSchemeRGB,
         3,
         PXSampleTypeUInt16,
         made<PNGImageWriter>,
         {Status::WriterPngFailed}},
        {"JPEG 8-bit",
         PXColorSchemeRGB,
         3,
         PXSampleTypeUInt8,
         madeJpeg,
         {Status::WriterJpegFailed}},
        {"JPEG 12-bit", PXColorSchemeGray, 1, PXSampleTypeUInt16, madeJpeg, {ENOSPC}},
        {"GIF",
         PXColorSchemeRGB,
         3,
         PXSampleTypeUInt8,
         made<GIFImageWriter>,
         {Status::WriterGifWriteFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stage = scene(23, 19, c.scheme, c.bands, c.type);
        auto writer = c.make(stage.get());
        ASSERT_EQ(writer->setStripHeight(7), 0);
        // Room for 1 GiB, which no 23-by-19 scene reaches, so this write measures the complete
        // file.
        fixtures::FullDiskStream roomy(std::uint64_t(1) << 30);
        ASSERT_EQ(writer->setOutputStream(&roomy), 0);
        ASSERT_EQ(writer->write(wholeScene(*stage)), 0);
        const std::int64_t size = roomy.tell();
        ASSERT_GT(size, 0);
        // k = 0 fails the first byte of the header and k = size - 1 the last byte; a 1500-byte
        // file makes 1500 failing writes.
        for (std::int64_t k = 0; k < size; ++k) {
            fixtures::FullDiskStream full{std::uint64_t(k)};
            // Each failing write gets a fresh stream, so no bytes from an earlier attempt count
            // against the limit.
            ASSERT_EQ(writer->setOutputStream(&full), 0);
            const int status = writer->write(wholeScene(*stage));
            EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
                << "full at byte " << k << " of " << size << ": " << status;
        }
    }
}

} // namespace
} // namespace Parvix
