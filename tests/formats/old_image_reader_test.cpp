/*
 * Checks OldImageReader against RowImage, an Image whose 16-bit samples encode their own band, row
 * and column, and whose row reads can be made to throw. RowReader::create gives the reader its
 * image and then initializes it. The tests read the whole image in strips of several heights and
 * check every sample, then check that throws and sample types without a row read come back as
 * statuses.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "core/StageRef.h"
#include "formats/oldimage/OldImageReader.h"
#include "support/fixtures/GdalReference.h"
#include "support/path/PXFilePath.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Parvix {
namespace {

// A 16-bit two-band image whose rows name their place, or that fails as told.
class RowImage : public Image {
public:
    // Engine throws a PXUtilException carrying NoMemory and Other throws std::runtime_error; the
    // tests expect NoMemory and OldImageReadException in return.
    enum class Fail { None, Engine, Other };

    RowImage(PXSampleType type, Fail fail) : m_fail(fail) {
        m_bands = 2;
        m_width = 5;
        m_height = 9;
        m_sampleType = type;
        m_scheme = PXColorSchemeMultispectral;
        setDynamicRange(10, 4000);
    }

    // The rect bounds are inclusive, and the output is band-major: every row of band 0, then every
    // row of band 1. For example, band 1, row 2, column 3 gives 1023, and the largest sample,
    // 1084, fits in 16 bits.
    void readRows16(const ImageRect& rect, std::uint16_t* out) override {
        if (m_fail == Fail::Engine)
            throw PXUtilException(Status::NoMemory);
        if (m_fail == Fail::Other)
            throw std::runtime_error("broken");
        for (std::uint32_t b = 0; b < m_bands; ++b)
            for (std::uint32_t y = rect.top; y <= rect.bottom; ++y)
                for (std::uint32_t x = rect.left; x <= rect.right; ++x)
                    *out++ = std::uint16_t(1000 * b + 10 * y + x);
    }

private:
    Fail m_fail;
};

class RowReader : public OldImageReader {
public:
    static StageRef<RowReader> create(PXSampleType type, RowImage::Fail fail) {
        auto reader = StageRef<RowReader>::adopt(new RowReader);
        // The image must be set before initialize, which is expected to return 0.
        reader->setImage(std::make_unique<RowImage>(type, fail));
        EXPECT_EQ(reader->initialize(PXFilePath("rows.img", PXPathUtf8), false), 0);
        return reader;
    }
};

TEST(OldImageReader, StripsComeFromTheImagesRowsInTheirForm) {
    auto reader = RowReader::create(PXSampleTypeUInt16, RowImage::Fail::None);
    EXPECT_EQ(reader->minDynamicRange()->sample(1).valueAsDouble(), 10);
    EXPECT_EQ(reader->maxDynamicRange()->sample(0).valueAsDouble(), 4000);
    EXPECT_STREQ(reader->sourceName(), "rows.img");
    // A height of 4 leaves a last strip of one row out of 9, and 64 is taller than the whole
    // image.
    for (const int stripHeight : {1, 4, 64}) {
        fixtures::GdalSamples samples;
        ASSERT_EQ(fixtures::stageSamples(*reader, stripHeight, samples), 0);
        for (int b = 0; b < 2; ++b)
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 5; ++x)
                    ASSERT_EQ(samples.at(x, y, b), 1000 * b + 10 * y + x) << stripHeight;
    }
}

TEST(OldImageReader, FailuresOfTheImageBecomeStatuses) {
    const struct {
        PXSampleType type;
        RowImage::Fail fail;
        int status;
    } cases[] = {
        {PXSampleTypeUInt16, RowImage::Fail::Engine, Status::NoMemory},
        {PXSampleTypeUInt16, RowImage::Fail::Other, Status::OldImageReadException},
        {PXSampleTypeUInt8, RowImage::Fail::None, Status::OldImageNo8BitRows},
        {PXSampleTypeFloat32, RowImage::Fail::None, Status::OldImageNoFloatRows},
        {PXSampleTypeUInt32, RowImage::Fail::None, Status::OldImageNoRowType},
    };
    // The 8-bit, 32-bit float and 32-bit unsigned cases never throw, so their statuses come from
    // the sample type alone.
    for (const auto& c : cases) {
        auto reader = RowReader::create(c.type, c.fail);
        fixtures::GdalSamples samples;
        EXPECT_EQ(fixtures::stageSamples(*reader, 3, samples), c.status) << c.status;
    }
}

} // namespace
} // namespace Parvix
