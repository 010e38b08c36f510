#pragma once

#include "image/scene/PXISceneRect.h"
#include "testenc/ImageEncoder.h"

#include <gdal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The window views the streaming benchmarks time over a square synthetic picture, the picture's
// own pixels of a view, and the picture handed to GDAL for the COG it is compared with.
namespace Parvix::bench {

inline constexpr std::uint32_t kViewWidth = 1920;
inline constexpr std::uint32_t kViewHeight = 1080;

struct PictureView {
    PXISceneRect scene; // at the view's level
    int level = 0;
};

// The window at the centre of a picture of `side` at full resolution (which 0), or the whole
// picture at `fitLevel` (which 1).
PictureView pictureView(std::uint32_t side, int which, int fitLevel);

// The picture's samples of a full-resolution scene, band after band.
std::vector<std::uint8_t> sourcePixels(const testenc::SourceImage& picture,
                                       const PXISceneRect& scene);

// Bands one after the other.
std::vector<std::uint8_t> joinedBands(const std::vector<std::vector<std::uint8_t>>& bands);

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// The 8-bit picture as a GDAL dataset in memory; null when GDAL cannot make it.
Dataset memoryDataset(const testenc::SourceImage& picture);

// `source` copied to `out` by GDAL's COG driver with the creation options `options` (a list
// ending with null, or null for the driver's own: LZW, 512 tiles, overviews).
bool writeCog(void* source, const std::string& out, const char* const* options);

} // namespace Parvix::bench
