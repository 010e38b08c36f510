/*
 * Picks the windows the streaming benchmarks read from a square picture, extracts the picture's
 * own samples of such a window for comparison, and hands the picture to GDAL as an in-memory
 * dataset that can then be copied out as a COG.
 */
#include "peers/PictureViews.h"

#include <cmath>

namespace Parvix::bench {

PictureView pictureView(std::uint32_t side, int which, int fitLevel) {
    if (which == 0)
        return {PXISceneRect((side - kViewWidth) / 2, (side - kViewHeight) / 2, kViewWidth,
                             kViewHeight, 1.0),
                0};
    // Any nonzero `which` gives the whole picture: side 4096 with fitLevel 2 is 1024 x 1024 at
    // magnification 0.25.
    const std::uint32_t fit = side >> fitLevel;
    return {PXISceneRect(0, 0, fit, fit, std::ldexp(1.0, -fitLevel)), fitLevel};
}

std::vector<std::uint8_t> sourcePixels(const testenc::SourceImage& picture,
                                       const PXISceneRect& scene) {
    std::vector<std::uint8_t> out;
    const auto x0 = std::uint32_t(scene.x());
    const auto y0 = std::uint32_t(scene.y());
    // Output is band after band, each row by row; the scene's position and size are taken as
    // full-resolution pixels and each sample is cut to 8 bits.
    for (const testenc::Plane& band : picture.bands)
        for (std::uint32_t y = y0; y < y0 + std::uint32_t(scene.numRows()); ++y)
            for (std::uint32_t x = x0; x < x0 + std::uint32_t(scene.numColumns()); ++x)
                out.push_back(std::uint8_t(band.at(x, y)));
    return out;
}

std::vector<std::uint8_t> joinedBands(const std::vector<std::vector<std::uint8_t>>& bands) {
    std::vector<std::uint8_t> out;
    for (const auto& band : bands)
        out.insert(out.end(), band.begin(), band.end());
    return out;
}

Dataset memoryDataset(const testenc::SourceImage& picture) {
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    if (mem == nullptr || picture.bands.empty())
        return nullptr;
    const std::uint32_t width = picture.width;
    const std::uint32_t height = picture.height;
    const int count = int(picture.bands.size());
    Dataset source(GDALCreate(mem, "", int(width), int(height), count, GDT_Byte, nullptr));
    if (!source)
        return nullptr;
    std::vector<std::uint8_t> row(width);
    for (int b = 0; b < count; ++b)
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = std::uint8_t(picture.bands[std::size_t(b)].at(x, y));
            // GDAL numbers bands from 1; a failed row write drops the dataset and returns null.
            if (GDALRasterIO(GDALGetRasterBand(source.get(), b + 1), GF_Write, 0, int(y),
                             int(width), 1, row.data(), int(width), 1, GDT_Byte, 0, 0) != CE_None)
                return nullptr;
        }
    return source;
}

bool writeCog(void* source, const std::string& out, const char* const* options) {
    GDALAllRegister();
    GDALDriverH cog = GDALGetDriverByName("COG");
    if (cog == nullptr || source == nullptr)
        return false;
    // The copy is closed when `copy` goes out of scope, which finishes the file before the
    // function returns.
    const Dataset copy(GDALCreateCopy(cog, out.c_str(), source, FALSE, const_cast<char**>(options),
                                      nullptr, nullptr));
    return bool(copy);
}

} // namespace Parvix::bench
