// Builds pixels and lookup tables from hostile layouts (any scheme, band counts that do not fit
// the scheme, unknown types and channels, band lists with out-of-range and repeated indexes) and
// runs every copy, subset and comparison over them.
#include "image/pixel/PXIPixel.h"
#include "image/pixel/PXIPixelLookupTable.h"

#include "FuzzStreams.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Parvix;

namespace {

// Upper bound for drawn band counts. Indexes are drawn up to MaxBands + 4, so some of them fall
// past the last band.
constexpr std::uint16_t MaxBands = 300;

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Half the time the scheme is any 32-bit value. Otherwise it is a known base scheme ORed with one
// of the alpha variants, where 0 adds none.
PXColorScheme pickScheme(FuzzedDataProvider& in) {
    static constexpr PXColorScheme known[] = {
        PXColorSchemeNone, PXColorSchemeGray,         PXColorSchemePalette, PXColorSchemeRGB,
        PXColorSchemeCMY,  PXColorSchemeYIQ,          PXColorSchemeRGBK,    PXColorSchemeCMYK,
        PXColorSchemeYIQK, PXColorSchemeMultispectral};
    static constexpr PXColorScheme alpha[] = {0, PXColorSchemeAlpha, PXColorSchemePremultipliedBit,
                                              PXColorSchemePremultipliedAlpha};
    if (in.ConsumeBool())
        return in.ConsumeIntegral<std::uint32_t>();
    return in.PickValueInArray(known) | in.PickValueInArray(alpha);
}

// Half the time the type is any 32-bit value, so unknown types reach the pixel code.
PXSampleType pickType(FuzzedDataProvider& in) {
    if (in.ConsumeBool())
        return in.ConsumeIntegral<std::uint32_t>();
    return in.ConsumeIntegralInRange<PXSampleType>(0, 9);
}

PXISample makeSample(FuzzedDataProvider& in) {
    const auto index = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint16_t>(0, MaxBands + 4)
                                        : in.ConsumeIntegral<std::uint16_t>();
    const auto channel = in.ConsumeBool() ? in.ConsumeIntegralInRange<PXSampleChannel>(0, 12)
                                          : in.ConsumeIntegral<PXSampleChannel>();
    const PXSampleType type = pickType(in);
    // The buffer is zeroed first because ConsumeData copies only as many bytes as remain, leaving
    // the rest of the value at 0.
    std::uint8_t value[8] = {};
    in.ConsumeData(value, sizeof value);
    PXISample sample(index, channel, type, value);
    // Any 32-bit bit count is set. The sample must then hold at least 1 bit unless it has no
    // bytes, and at most 8 bits per byte, though 1 bit is accepted even when it exceeds that.
    sample.setBits(in.ConsumeIntegral<std::uint32_t>());
    require(sample.bits() >= 1 || sample.numBytes() == 0);
    require(sample.bits() <= 8 * sample.numBytes() || sample.bits() == 1);
    return sample;
}

// Four ways to build a pixel: one type for every band, explicit samples, a subset of the previous
// pixel by an index list, or the previous pixel with a null list.
PXIPixel makePixel(FuzzedDataProvider& in, const PXIPixel& previous) {
    const PXColorScheme scheme = pickScheme(in);
    const auto bands = in.ConsumeIntegralInRange<std::uint16_t>(0, MaxBands);
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return PXIPixel(scheme, bands, pickType(in));
    case 1: {
        std::vector<PXISample> samples;
        // Stops early once the input runs out, so the pixel may get fewer bands than were drawn.
        for (std::uint16_t i = 0; i < bands && in.remaining_bytes() > 0; ++i)
            samples.push_back(makeSample(in));
        return PXIPixel(scheme, static_cast<std::uint16_t>(samples.size()), pickType(in),
                        samples.empty() ? nullptr : samples.data());
    }
    case 2: {
        std::vector<std::uint16_t> indexes;
        for (std::uint16_t i = 0; i < bands && in.remaining_bytes() > 0; ++i)
            indexes.push_back(in.ConsumeIntegralInRange<std::uint16_t>(0, MaxBands + 4));
        const PXIPixel subset(previous, indexes.data(), static_cast<std::uint16_t>(indexes.size()));
        // Indexes may be dropped while building the subset, so it can have fewer bands than the
        // list, but never more.
        require(subset.numBands() <= indexes.size());
        return subset;
    }
    default:
        return PXIPixel(previous, nullptr, bands);
    }
}

void exercise(PXIPixel& pixel, const PXIPixel& other, FuzzedDataProvider& in) {
    require(pixel.numBandsWithoutAlpha() <= pixel.numBands());
    require(pixel.bytesPerPixelWithoutAlpha() <= pixel.bytesPerPixel());
    require(pixel.maxSampleBytes() <= 8);
    std::vector<std::uint16_t> indexes;
    require(pixel.bandIndexes(indexes) == 0 && indexes.size() == pixel.numBands());

    // A pixel made by a copy has a scheme derived from its channels, and deriving again from the
    // same channels must give the same scheme.
    const PXIPixel copy(pixel);
    require(copy.numBands() == pixel.numBands());
    const PXIPixel copyOfCopy(copy);
    require(copyOfCopy.colorScheme() == copy.colorScheme());

    // Assigning other first means the second assignment replaces a different layout. The
    // self-assignment through a reference must then leave the scheme unchanged.
    PXIPixel assigned;
    assigned = other;
    assigned = pixel;
    require(assigned.colorScheme() == copy.colorScheme());
    PXIPixel& alias = assigned;
    assigned = alias;
    require(assigned.colorScheme() == copy.colorScheme());

    (void)pixel.checkCompatible(other, true);
    (void)pixel.checkCompatible(other, false);
    (void)pixel.checkCompatibleIgnoringAlpha(other);
    (void)other.checkCompatibleIgnoringAlpha(pixel);
    (void)checkBandSelection(pixel, other);
    (void)checkBandSelection(other, pixel);
    // A pixel must be compatible with its own copy under the non-strict check.
    require(pixel.checkCompatible(copy, false) == 0);

    pixel.setAllValues(in.ConsumeFloatingPoint<double>());
    (void)pixel.isMinimum();
    (void)pixel.isMaximum();
    for (std::size_t i = 0; i < pixel.numBands(); ++i) {
        PXISample& sample = pixel.sample(i);
        (void)sample.valueAsDouble();
        // Minimum and maximum are taken only for bands that other also has.
        if (i < other.numBands()) {
            sample.takeMinimum(other.sample(i));
            sample.takeMaximum(other.sample(i));
        }
    }
    pixel.setToMaximum();
    // After setToMaximum every band must read as maximal, except when the sample type has zero
    // bytes.
    require(sampleTypeBytes(pixel.sampleType()) == 0 || pixel.isMaximum());
    pixel.setToMinimum();

    // The table's byte counts must agree. It is filled with a fixed byte pattern of exactly that
    // size and then copied.
    const auto entries = in.ConsumeIntegralInRange<std::uint32_t>(0, 1024);
    PXIPixelLookupTable table(pixel, entries);
    require(table.entriesSizeBytes() == table.tableSizeBytes());
    const std::vector<std::uint8_t> data(table.entriesSizeBytes(), 0x5A);
    table.setEntries(data.data());
    const PXIPixelLookupTable tableCopy(table);
    require(tableCopy.entriesSizeBytes() == table.entriesSizeBytes());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = fuzzing::bytesThroughOverlongWindow(data, size);
    FuzzedDataProvider in(input.data(), input.size());
    // Each pixel may be built from the previous one, so the layouts chain; the run starts from
    // four 8-bit bands with alpha.
    PXIPixel previous(PXColorSchemeRGB | PXColorSchemeAlpha, 4, PXSampleTypeUInt8);
    while (in.remaining_bytes() > 0) {
        PXIPixel pixel = makePixel(in, previous);
        exercise(pixel, previous, in);
        previous = pixel;
    }
    return 0;
}
