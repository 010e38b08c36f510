// The image server's browse record over any bytes, through the delegate's initialize as the
// viewer calls it. A record either fails with a status or gives an image the viewer can show:
// a size of 1 to 2^31 - 1 pixels, 1, 3 or 4 bands, a magnification range within 2^-31 to 16 and
// finite geo coordinates.
#include "FuzzStreams.h"

#include "core/PXStatus.h"
#include "formats/imagelet/PXIImageServerDelegate.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXISceneRect.h"

#include <cmath>
#include <cstdint>
#include <limits>

using namespace Parvix;

namespace {

// Hands out the fuzzer's bytes as the browse page, from memory or through an over-long
// sub-stream; nothing else is fetched.
class BytesDownloader final : public PXIDownloader {
public:
    BytesDownloader(const std::uint8_t* data, std::size_t size, bool windowed)
        : m_data(data), m_size(size), m_windowed(windowed) {}

    int downloadToCache(PXUrl&, PXFilePath&) override { return Status::Failure; }
    int openStream(PXUrl&, std::unique_ptr<PXIOStreamInf>& out) override {
        out = m_windowed ? fuzzing::overlongWindowOf(m_data, m_size)
                         : fuzzing::memoryStreamOf(m_data, m_size);
        return out ? Status::Ok : Status::Failure;
    }
    int removeFromCache(PXUrl&) override { return Status::Ok; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    bool m_windowed;
};

// Whether the browse page opened; when it did, what it gave must be usable.
bool browse(const std::uint8_t* data, std::size_t size, bool windowed) {
    BytesDownloader downloader(data, size, windowed);
    StageRef<PXIImageServerDelegate> delegate = PXIImageServerDelegate::create();
    fuzzing::require(bool(delegate));
    if (delegate->initialize(PXUrl("http://127.0.0.1/is/getimage?cat=c&item=i"), downloader) !=
        Status::Ok)
        return false;
    fuzzing::require(delegate->width() >= 1 &&
                     delegate->width() <= std::uint32_t(std::numeric_limits<std::int32_t>::max()));
    fuzzing::require(delegate->height() >= 1 &&
                     delegate->height() <= std::uint32_t(std::numeric_limits<std::int32_t>::max()));
    const std::uint16_t bands = delegate->numBands();
    fuzzing::require(bands == 1 || bands == 3 || bands == 4);
    fuzzing::require(delegate->minMagnification() >= std::ldexp(1.0, -31) &&
                     delegate->minMagnification() <= 1.0 && delegate->maxMagnification() == 16.0);
    const PXIGeoCoordinates* geo = delegate->geoCoordinates();
    fuzzing::require(geo != nullptr);
    fuzzing::require(std::isfinite(geo->x()) && std::isfinite(geo->y()));
    PXUrl url;
    fuzzing::require(delegate->makeRequest(PXISceneRect(0, 0, 256, 256, 0.5), 0, url) ==
                     Status::Ok);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The same page read from memory and through a sub-stream must open alike.
    fuzzing::require(browse(data, size, false) == browse(data, size, true));
    return 0;
}
