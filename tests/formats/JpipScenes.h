#pragma once

#include "ReaderScenes.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/JPIPDownloader.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Parvix::formats_test {

// Downloads the scene until the client is idle; the status of the last step.
inline int downloadAll(JPIPDownloader& downloader, const PXISceneRect& scene) {
    bool more = true;
    for (int step = 0; step < 500 && more; ++step)
        if (const int status = downloader.downloadScene(scene, more))
            return status;
    return more ? -1 : Status::Ok;
}

// The scene's samples, band after band, row after row.
inline std::vector<double> samples(JPCReader& reader, const PXISceneRect& scene) {
    PXIBandBuffer buffer(*reader.pixelProps(), std::uint32_t(scene.width()),
                         std::uint32_t(scene.height()));
    EXPECT_EQ(reader.read(scene, buffer), Status::Ok);
    std::vector<double> out;
    for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
        for (std::uint32_t y = 0; y < std::uint32_t(scene.height()); ++y)
            for (std::uint32_t x = 0; x < std::uint32_t(scene.width()); ++x)
                out.push_back(sampleAt(buffer, b, x, y));
    return out;
}

} // namespace Parvix::formats_test
