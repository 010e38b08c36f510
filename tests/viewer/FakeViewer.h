#pragma once

#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXIPixel.h"
#include "viewer/view/PXIViewer.h"

#include <cstdint>

namespace Parvix::testing {

// A viewer of an image that exists only as a size, a magnification range and georeferencing:
// enough for the view, the gestures and the conversions. Reads write nothing.
class FakeViewer final : public PXIViewer {
public:
    FakeViewer(std::uint32_t width, std::uint32_t height, double minM = 1.0 / 1024,
               double maxM = 64.0)
        : m_width(width), m_height(height), m_min(minM), m_max(maxM),
          m_pixel(PXColorSchemeRGB, 3, PXSampleTypeUInt8), m_geo(1000.0, 5000.0, 2.0, -2.0, 0, 0) {
        (void)setResampleMethod(1);
    }
    // Shows the image, as a subclass does when its image is set.
    void showImage(bool shown) {
        setHasImage(shown);
        publishViewSnapshot();
    }

    const PXIGeoCoordinates* geoCoordinates() const override { return &m_geo; }
    const PXIPixel* pixelProps() const override { return &m_pixel; }
    std::uint32_t imageWidth() const override { return m_width; }
    std::uint32_t imageHeight() const override { return m_height; }
    double minMagnification() const override { return m_min; }
    double maxMagnification() const override { return m_max; }
    int readScene(const PXISceneRect& scene, PXIResampler*, PXIBandBuffer&) override {
        ++reads;
        lastScene = scene;
        return readStatus;
    }
    int buildPipeline() override { return Status::Ok; }
    int clearPipeline() override { return Status::Ok; }
    const PXIPixel* imageBackgroundPixel() const override { return nullptr; }

    using PXIViewer::publishViewSnapshot;

    int reads = 0;
    int readStatus = Status::Ok;
    PXISceneRect lastScene;

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    double m_min;
    double m_max;
    PXIPixel m_pixel;
    PXIGeoCoordinates m_geo;
};

} // namespace Parvix::testing
