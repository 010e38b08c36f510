#pragma once

#include "testenc/BitplaneEncoder.h"
#include "testenc/LockEncoder.h"
#include "testenc/PlaneRecords.h"
#include "testenc/SubblockOrder.h"
#include "testenc/WX3Encoder.h"
#include "testenc/Wavelet53.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Whole WX3/WX4 images: wavelet analysis, colour transform, bit-plane coding of every subblock
// and the planeset payload, from integer samples. Bad arguments throw std::invalid_argument.
namespace Parvix::testenc {

// Integer samples, one plane per band, all of the same size.
struct SourceImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Plane> bands;
};

// A crop of the stored image: the rectangle lies at the stored level `levelShift` names (the
// cropped image's full resolution), inclusive.
struct Crop {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
    std::uint8_t levelShift = 0;
};

inline constexpr std::uint8_t kLayoutInterleaved = 0;
inline constexpr std::uint8_t kLayoutDataFirst = 2;
inline constexpr std::uint8_t kLayoutRasterBlock = 3;

struct EncodeOptions {
    int levels = 2;
    std::uint16_t subblock = 64;
    std::uint8_t sampleCode = 5;
    // The header's dynamic range; by default the sample type's (a float image: its samples').
    std::optional<std::pair<std::int32_t, std::int32_t>> range;
    // A range the header claims in place of the real one, whatever the samples: a header that
    // misstates its samples.
    std::optional<std::pair<std::int32_t, std::int32_t>> claimedRange;
    // 0: grey for one band, RGB for three, RGB with alpha for four, multispectral otherwise.
    std::uint8_t colourCode = 0;
    // P2; by default 4 (the reversible colour transform) for three bands or more, else 254.
    std::optional<std::uint8_t> colourTransform;
    // Per band scale and offset; a float image without them gets (1, 0) for every band.
    std::vector<std::pair<float, float>> perBand;
    std::uint8_t ordering = kSubbandOrder;
    std::uint8_t layout = kLayoutInterleaved;
    // The planeset packet's minor version: 1 the 64-bit varints, 0 the older 32-bit ones (and a
    // data-first offset counted from the packet's first byte).
    std::uint8_t minor = 1;
    // Bytes of the planeset packet's length field: 1, 2, 4 or 8 (what a rewrite produces).
    int lengthWidth = 8;
    // Raster-block: the number of sections, each a run of whole subblocks.
    std::uint32_t sections = 2;
    // Coarsen the details of every level but the finest and carry the residual in the next
    // correction band; otherwise the correction bands are zero.
    bool coarsen = false;
    PlanePolicy policy = PlanePolicy::AllCoded;
    // The last bit-plane coded: a lower one leaves the planes after it uncoded (a lossy image).
    int lastPlane = 31;
    bool distortion = false;
    std::optional<Crop> crop;
    // Image (kind 1) and scale (kind 2) locks.
    std::optional<LockRecipe> lock;
    std::uint8_t keyIndexWidth = 0; // locked images only
};

struct EncodedImage {
    ImageRecord record;
    PacketHeader planesetHeader;
    Bytes planeset; // the planeset packet's payload
    // The record of every plane descriptor, in the sequence's order, as written (enciphered for
    // a locked image).
    Descriptors descriptors;
    std::vector<SubblockRef> order;
    // Per band the 4 x levels + 1 subbands as coded (after the colour transform), before any
    // crop cut them down.
    std::vector<std::vector<Plane>> coefficients;
    std::optional<LockRecipe> lock;
};

// The subbands of one band: forward53's, or with coarsened details and correction bands.
std::vector<Plane> analyse53(const Plane& band, int levels, bool coarsen);

// The coded region of one subblock (in subblock coordinates) for an image cropped to `crop`: what
// the crop's synthesis reads there, with its margin; none in bands finer than the crop's full
// resolution, which no decoder of the crop reads.
Region codedRegion(std::uint32_t width, std::uint32_t height, int levels, std::uint32_t subblock,
                   const Crop& crop, std::uint8_t subband, std::uint32_t row, std::uint32_t column,
                   const SubbandShape& shape);

// The lock key of a plane of subband s; -1 when the plane is not enciphered.
int lockKeyIndex(const LockRecipe& lock, std::uint8_t subband);

EncodedImage encodeImage(const SourceImage& source, const EncodeOptions& options);

} // namespace Parvix::testenc
