/*
 * Makes every allocation after a given number of granted ones fail during `mergeFrom`, trying
 * grant counts from 0 up to 199. This is done for a no-data merge and for an alpha-compositing
 * merge. Each run must either answer NoMemory and leave the destination all ones, or answer Ok
 * with the fully merged row. The loop stops at the first success, which must happen.
 */
#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/AllocationProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Parvix {
namespace {

constexpr PXColorScheme kRGBA = PXColorSchemeRGB | PXColorSchemeAlpha;

// Copies one byte per value, so the buffer must hold 8-bit samples and be at least as wide as
// `values`.
void fillRow(PXIBandBuffer& buffer, std::uint16_t band, const std::vector<std::uint8_t>& values) {
    std::memcpy(buffer.rowData(band, 0), values.data(), values.size());
}

std::vector<std::uint8_t> row(const PXIBandBuffer& buffer, std::uint16_t band) {
    const std::uint8_t* data = buffer.rowData(band, 0);
    return {data, data + buffer.width()};
}

// Running out of memory at any allocation of a merge answers NoMemory and leaves the
// destination as it was; a merge that answers 0 has merged every pixel it should.
TEST(MergeWithoutMemory, FailsWholeOrSucceedsWhole) {
    const PXIPixel gray(PXColorSchemeGray, 1, PXSampleTypeUInt8);
    const PXIPixel rgba(kRGBA, 4, PXSampleTypeUInt8);
    PXIPixel noData = gray;
    noData.setAllValues(0);
    const PXISceneRect scene(0, 0, 6, 1, 1.0);
    struct {
        const char* name;
        bool alpha;
    } const cases[] = {{"no-data mask", false}, {"alpha compositing", true}};
    for (const auto& t : cases) {
        bool succeeded = false;
        for (long grants = 0; grants < 200 && !succeeded; ++grants) {
            // The buffers are rebuilt each attempt, and before failures are switched on. So their
            // own allocations always succeed, and a failed attempt leaves nothing behind for the
            // next one.
            PXIBandBuffer destination(t.alpha ? rgba : gray, 6, 1);
            PXIBandBuffer source(t.alpha ? rgba : gray, 6, 1);
            for (std::uint16_t b = 0; b < source.bandCount(); ++b) {
                fillRow(destination, b, {1, 1, 1, 1, 1, 1});
                fillRow(source, b, {0, 0, 5, 0, 7, 7});
            }
            // Band 3 is the alpha band. Fully opaque source pixels are all taken, including their
            // zeros.
            if (t.alpha)
                fillRow(source, 3, {255, 255, 255, 255, 255, 255});
            fixtures::failAllocationsAfter(grants);
            const int status = destination.mergeFrom(0, source, t.alpha ? nullptr : &noData,
                                                     nullptr, nullptr, scene, 16.0, true);
            // Failures are switched off before the expected vectors and the checks below allocate.
            fixtures::stopFailingAllocations();
            // The no-data merge keeps the destination's 1 wherever the source is 0. Alpha
            // compositing copies the source row whole.
            const std::vector<std::uint8_t> merged =
                t.alpha ? std::vector<std::uint8_t>{0, 0, 5, 0, 7, 7}
                        : std::vector<std::uint8_t>{1, 1, 5, 1, 7, 7};
            if (status == Status::Ok) {
                EXPECT_EQ(row(destination, 0), merged) << t.name << " " << grants;
                succeeded = true;
            } else {
                ASSERT_EQ(status, Status::NoMemory) << t.name << " " << grants;
                EXPECT_EQ(row(destination, 0), std::vector<std::uint8_t>(6, 1))
                    << t.name << " " << grants;
            }
        }
        EXPECT_TRUE(succeeded) << t.name;
    }
}

} // namespace
} // namespace Parvix
