/*
 * Reads an image-info header from a big-endian stream into WX3GeoInfo. A flags byte says which
 * optional parts follow, always in this order: six doubles of georeferencing, a 32-bit extra word,
 * a no-data pixel, then a background pixel. Each pixel is a 16-bit sample count, a type byte and
 * the raw sample values, built into a PXIPixel of the color scheme the header's color code gives.
 */
#include "wavix/wx3/WX3GeoInfo.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "wavix/wx3/WX3Codes.h"

#include <bit>
#include <vector>

namespace Parvix {

namespace {

// Bits of the header's flags byte; together they cover the values 0 to 15.
constexpr std::uint8_t kGeo = 1;
constexpr std::uint8_t kExtra = 2;
constexpr std::uint8_t kNoData = 4;
constexpr std::uint8_t kBackground = 8;

// Reads 8 bytes as a big-endian integer and takes its bits as a double, with no numeric
// conversion.
bool readDouble(PXBigEndianStream& in, double& value) {
    std::uint64_t bits = 0;
    if (!in.readU64(bits))
        return false;
    value = std::bit_cast<double>(bits);
    return true;
}

// Type bytes outside 5 to 8 give PXSampleTypeNone, which readWX3Pixel treats as no pixel.
PXSampleType sampleTypeOfPixelType(std::uint8_t type) {
    switch (type) {
    case 5:
        return PXSampleTypeUInt8;
    case 6:
        return PXSampleTypeSInt8;
    case 7:
        return PXSampleTypeUInt16;
    case 8:
        return PXSampleTypeSInt16;
    default:
        return PXSampleTypeNone;
    }
}

} // namespace

int readWX3Pixel(PXIOStreamInf& stream, PXColorScheme scheme, std::unique_ptr<PXIPixel>& pixel) {
    PXBigEndianStream in(stream);
    std::uint16_t count = 0;
    std::uint8_t type = 0;
    if (!in.readU16(count) || !in.readU8(type))
        return Status::WX3ShortRead;
    // The old pixel is dropped before the type is checked, so an unknown type leaves pixel null
    // while still returning Ok.
    pixel.reset();
    const PXSampleType sampleType = sampleTypeOfPixelType(type);
    if (sampleType == PXSampleTypeNone)
        return Status::Ok;
    const std::uint32_t width = sampleTypeBytes(sampleType);
    std::vector<std::uint8_t> values;
    // count times width bytes in size_t: 3 samples of 16 bits need 6 bytes.
    if (const int status =
            statusOfVoid([&] { values.resize(std::size_t(count) * width); }, Status::WX3NoMemory))
        return status;
    // A count of 0 reads nothing from the stream.
    if (!values.empty() &&
        stream.read(values.data(), std::uint32_t(values.size())) != values.size())
        return Status::WX3ShortRead;
    return statusOfVoid(
        [&] {
            auto made = std::make_unique<PXIPixel>(scheme, count, sampleType);
            for (std::uint16_t band = 0; band < made->numBands(); ++band) {
                if (width == 1)
                    made->sample(band).setUInt8Value(values[band]);
                else
                    made->sample(band).setUInt16Value(
                        static_cast<std::uint16_t>((values[2 * band] << 8) | values[2 * band + 1]));
            }
            // pixel is set only after every sample is in place.
            pixel = std::move(made);
        },
        Status::WX3NoMemory);
}

int readWX3ImageInfoHeader(PXIOStreamInf& stream, std::uint8_t colorCode, WX3GeoInfo& geo) {
    PXBigEndianStream in(stream);
    std::uint8_t flags = 0;
    if (!in.readU8(flags))
        return Status::WX3ShortRead;
    // Values above 15 set bits no part is defined for; they are rejected before anything further
    // is read.
    if (flags > 15)
        return Status::WX3InfoHeaderFlags;
    // geo fields are written as they are read, so a short read can leave some of them filled while
    // hasGeo stays false.
    if (flags & kGeo) {
        if (!readDouble(in, geo.upperLeftX) || !readDouble(in, geo.upperLeftY) ||
            !readDouble(in, geo.term2) || !readDouble(in, geo.term3) ||
            !readDouble(in, geo.resolutionX) || !readDouble(in, geo.resolutionY))
            return Status::WX3ShortRead;
        geo.hasGeo = true;
    }
    if (flags & kExtra) {
        if (!in.readU32(geo.extra))
            return Status::WX3ShortRead;
        geo.hasExtra = true;
    }
    const PXColorScheme scheme = colorSchemeFromWxCode(colorCode);
    // A failing no-data pixel returns before the background pixel is read.
    if (flags & kNoData) {
        if (const int status = readWX3Pixel(stream, scheme, geo.noData))
            return status;
    }
    if (flags & kBackground) {
        if (const int status = readWX3Pixel(stream, scheme, geo.background))
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
