#pragma once

#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "viewer/view/PXIViewer.h"

#include <cstdint>
#include <vector>

namespace Parvix::testing {

// A viewer whose view is a known pattern: sample (column c, row r, band b) of the rendered
// buffer is sample(c, r, b). It logs the mouse calls it gets and the size of every read.
class PaintingViewer final : public PXIViewer {
public:
    struct Call {
        char kind; // 'D'own, 'U'p, 'M'ove (drag or hover), 'E'nter, 'L'eave
        PXPoint point;
        std::uint32_t flags;
    };

    explicit PaintingViewer(std::uint16_t bands)
        : m_pixel(bands == 1 ? PXColorSchemeGray : PXColorSchemeRGB, bands, PXSampleTypeUInt8) {
        (void)setResampleMethod(1);
    }
    void showImage() {
        setHasImage(true);
        publishViewSnapshot();
    }

    static std::uint8_t sample(std::uint32_t c, std::uint32_t r, std::uint16_t b) {
        return std::uint8_t(40 * c + 17 * r + 5 * b + 1);
    }

    const PXIGeoCoordinates* geoCoordinates() const override { return &m_geo; }
    const PXIPixel* pixelProps() const override { return withoutChain ? nullptr : &m_pixel; }
    std::uint32_t imageWidth() const override { return 1000; }
    std::uint32_t imageHeight() const override { return 800; }
    double minMagnification() const override { return 1.0 / 64; }
    double maxMagnification() const override { return 8.0; }
    int readScene(const PXISceneRect&, PXIResampler*, PXIBandBuffer& buffer) override {
        ++reads;
        readSizes.push_back({int(buffer.width()), int(buffer.height())});
        if (readStatus != Status::Ok)
            return readStatus;
        for (std::uint16_t b = 0; b < buffer.bandCount(); ++b)
            for (std::uint32_t r = 0; r < buffer.height(); ++r)
                for (std::uint32_t c = 0; c < buffer.width(); ++c)
                    buffer.rowData(b, r)[c] = sample(c, r, b);
        return Status::Ok;
    }
    int buildPipeline() override { return Status::Ok; }
    int clearPipeline() override { return Status::Ok; }
    const PXIPixel* imageBackgroundPixel() const override { return nullptr; }

    bool mouseDown(PXPoint p, std::uint32_t f) override { return log('D', p, f); }
    bool mouseUp(PXPoint p, std::uint32_t f) override { return log('U', p, f); }
    bool mouseDrag(PXPoint p, std::uint32_t f) override { return log('M', p, f); }
    bool mouseHover(PXPoint p, std::uint32_t f) override { return log('M', p, f); }
    bool mouseEnter(PXPoint p, std::uint32_t f) override { return log('E', p, f); }
    bool mouseLeave(PXPoint p, std::uint32_t f) override { return log('L', p, f); }

    int reads = 0;
    int readStatus = Status::Ok;
    // An image whose display chain is not there: no pixel to show.
    bool withoutChain = false;
    std::vector<PXSize> readSizes;
    std::vector<Call> calls;

private:
    bool log(char kind, PXPoint p, std::uint32_t flags) {
        calls.push_back({kind, p, flags});
        return false;
    }

    PXIPixel m_pixel;
    PXIGeoCoordinates m_geo;
};

} // namespace Parvix::testing
