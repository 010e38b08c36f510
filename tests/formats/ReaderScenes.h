/*
 * Helpers for reader tests that read a scene through an image stage into GdalSamples laid out like
 * GDAL's reference reads, so a test can compare the two with ==. readScene sets the strip height,
 * reads into a band buffer sized to the scene, and copies each sample out band by band, row by
 * row, through sampleAt. sampleAt converts each sample according to its band's sample type.
 * readWhole reads the full image at scale 1.0.
 */
#pragma once

#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/stage/PXIImageStage.h"
#include "support/fixtures/GdalReference.h"
#include "support/path/PXFilePath.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Parvix::formats_test {

inline PXFilePath pathOf(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, because the iterator starts at its end.
    return {std::istreambuf_iterator<char>(in), {}};
}

// A scene read through a stage, in the order GDAL's reference reads are kept in, so the two
// compare with ==. `status` is the read's.
struct SceneRead {
    int status = -1;
    fixtures::GdalSamples samples;
};

inline double sampleAt(const PXIBandBuffer& buffer, std::uint16_t band, std::uint32_t x,
                       std::uint32_t y) {
    const std::uint8_t* row = buffer.rowData(band, y);
    switch (buffer.pixelProps().sample(band).sampleType()) {
    case PXSampleTypeUInt8:
        return row[x];
    case PXSampleTypeUInt16: {
        std::uint16_t v;
        // memcpy reads the 16-bit sample in native byte order without needing the row to be
        // aligned.
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case PXSampleTypeSInt16: {
        std::int16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    default:
        // Any other sample type gives a sentinel far outside every 8- and 16-bit value, so a
        // comparison with reference samples fails visibly.
        return -1e300;
    }
}

inline SceneRead readScene(PXIImageStage& stage, const PXISceneRect& scene, int stripHeight) {
    SceneRead out;
    (void)stage.setStripHeight(stripHeight);
    PXIBandBuffer buffer(*stage.pixelProps(), std::uint32_t(scene.numColumns()),
                         std::uint32_t(scene.numRows()));
    // The samples are copied whatever the status is, so a test can check both.
    out.status = stage.read(scene, buffer);
    fixtures::GdalSamples& s = out.samples;
    s.width = int(buffer.width());
    s.height = int(buffer.height());
    s.bands = buffer.bandCount();
    // Sized from the buffer's own dimensions and band count, which at() then indexes.
    s.samples.resize(std::size_t(s.width) * s.height * s.bands);
    for (int b = 0; b < s.bands; ++b)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.at(x, y, b) = sampleAt(buffer, std::uint16_t(b), x, y);
    return out;
}

inline SceneRead readWhole(PXIImageStage& stage, int stripHeight) {
    return readScene(stage, PXISceneRect(0, 0, stage.width(), stage.height(), 1.0), stripHeight);
}

} // namespace Parvix::formats_test
