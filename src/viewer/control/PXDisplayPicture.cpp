/*
 * Turns a band buffer into the layout window controls draw: unsigned 8-bit grey or three-band
 * colour, with rows padded to 4 bytes. chooseDisplayPixelLayout picks the layout, pictureRowBytes
 * gives the row stride, and copyBufferToPicture writes each row at that stride. A picture must
 * therefore be sized from pictureRowBytes times the height.
 */
#include "viewer/control/PXDisplayPicture.h"

#include "core/PXStatus.h"
#include "image/scene/PXIBandBuffer.h"

namespace Parvix {

namespace {

// One picture row from three planes; the planes are read through locals so that the loop needs
// no reload of the buffer's row table per pixel.
void interleaveBgr(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red,
                   std::uint8_t* out, std::uint32_t width) {
    // Writes exactly 3 times width bytes, so the padding at the row's end is left as it was.
    for (std::uint32_t c = 0; c < width; ++c, out += 3) {
        out[0] = blue[c];
        out[1] = green[c];
        out[2] = red[c];
    }
}

} // namespace

void chooseDisplayPixelLayout(PXSampleType& type, std::uint16_t& bands, PXColorScheme& scheme) {
    type = PXSampleTypeUInt8;
    if (scheme == PXColorSchemeGray) {
        bands = 1;
    } else if (scheme == PXColorSchemeRGB) {
        bands = 3;
    } else if (bands > 2) {
        scheme = PXColorSchemeRGB;
        bands = 3;
    } else {
        scheme = PXColorSchemeGray;
        bands = 1;
    }
}

std::size_t pictureRowBytes(std::uint32_t width, std::uint16_t bands) {
    // Rounds up to a multiple of 4; for example, width 5 with 3 bands gives 15, then 18 divided by
    // 4 is 4, times 4 is 16.
    return (std::size_t(width) * bands + 3) / 4 * 4;
}

int copyBufferToPicture(const PXIBandBuffer& buffer, std::span<std::uint8_t> picture) {
    const std::uint16_t bands = buffer.bandCount();
    if ((bands != 1 && bands != 3) || buffer.pixelProps().sampleType() != PXSampleTypeUInt8)
        return Status::InvalidArgument;
    const std::size_t rowBytes = pictureRowBytes(buffer.width(), bands);
    // Dividing avoids multiplying rowBytes by the height. For example, rowBytes 16 and a 150-byte
    // picture hold 9 rows, so height 10 fails. A height of 0 accepts any picture.
    if (picture.size() / rowBytes < buffer.height() && buffer.height() > 0)
        return Status::BufferTooSmall;
    const std::uint32_t width = buffer.width();
    for (std::uint32_t r = 0; r < buffer.height(); ++r) {
        std::uint8_t* out = picture.data() + r * rowBytes;
        if (bands == 1) {
            const std::uint8_t* grey = buffer.rowData(0, r);
            std::copy(grey, grey + width, out);
        } else {
            // Band 2 is passed first, so it lands in the first byte of each pixel.
            interleaveBgr(buffer.rowData(2, r), buffer.rowData(1, r), buffer.rowData(0, r), out,
                          width);
        }
    }
    return Status::Ok;
}

} // namespace Parvix
