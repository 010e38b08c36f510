/*
 * Turns an image URL into a base URL of catalogue and image, fetches and parses the browse record
 * at that base, and stores the record's pixel layout, size, magnification range and georeference
 * in the override mixins. makeRequest then builds each scene's picture URL from the same base URL
 * and from the width, height and colour scheme stored here, so initialize must succeed before any
 * request.
 */
#include "formats/imagelet/PXIImageServerDelegate.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/imagelet/ImageServerBrowse.h"
#include "formats/imagelet/ImageletNumbers.h"
#include "image/scene/PXISceneRect.h"
#include "support/url/PXPercentCoding.h"

#include <cmath>
#include <new>
#include <string>

namespace Parvix {

StageRef<PXIImageServerDelegate> PXIImageServerDelegate::create() {
    return StageRef<PXIImageServerDelegate>::adopt(new (std::nothrow) PXIImageServerDelegate);
}

PXUrl PXIImageServerDelegate::browseUrl() const {
    PXUrl browse = m_baseUrl;
    browse.setResource("browse");
    browse.addQueryParameter("page", "0");
    return browse;
}

int PXIImageServerDelegate::initialize(const PXUrl& imageUrl, PXIDownloader& downloader) {
    return statusOf([&] {
        PXUrl base = imageUrl;
        // The image URL's own query is dropped. cat is always added, empty when absent, and the
        // image goes under "img" whether it came as item or img.
        base.clearQuery();
        const char* cat = imageUrl.queryValue("cat");
        base.addQueryParameter("cat", percentEncodeKeepingEscapes(cat ? cat : "").c_str());
        const char* image = imageUrl.queryValue("item");
        if (!image || !*image)
            image = imageUrl.queryValue("img");
        if (image && *image)
            base.addQueryParameter("img", percentEncodeKeepingEscapes(image).c_str());
        m_baseUrl = std::move(base);

        PXUrl browse = browseUrl();
        (void)downloader.removeFromCache(browse);
        std::unique_ptr<PXIOStreamInf> stream;
        if (const int status = downloader.openStream(browse, stream))
            return status;
        imagelet::BrowseImage record;
        const int parsed = imagelet::parseBrowse(*stream, record);
        stream->close();
        stream.reset();
        if (parsed != Status::Ok)
            return parsed;
        return takeRecord(record);
    });
}

int PXIImageServerDelegate::takeRecord(const imagelet::BrowseImage& record) {
    if (const int status = setPixelProps(PXIPixel(record.scheme, record.bands, record.sampleType)))
        return status;
    setDimensions(record.width, record.height);
    setMagnificationRange(record.minMagnification, imagelet::kMaxImageletMagnification);
    if (!record.geo)
        return setDefaultGeoCoordinates(*this);
    const imagelet::BrowseGeo& geo = *record.geo;
    // Pixel size is the corner span over the pixel count, which readSize keeps at least 1. For
    // example, x0 = 0 and x1 = 1000 over 500 columns give 2 per column; y1 below y0 gives a
    // negative row step.
    const PXIGeoCoordinates coordinates(geo.x0, geo.y0, (geo.x1 - geo.x0) / record.width,
                                        (geo.y1 - geo.y0) / record.height, 0, 0,
                                        geo.wkt ? geo.wkt->c_str() : nullptr);
    return setGeoCoordinates(coordinates);
}

int PXIImageServerDelegate::makeRequest(const PXISceneRect& scene, int formatCode,
                                        PXUrl& url) const {
    return statusOf([&] {
        url = m_baseUrl;
        const double m = scene.magnification();
        // The centre is sent as a fraction of the image at this magnification: width 1000, m = 0.5
        // and centre column 250 give 250 / 500 = 0.5.
        const std::string cp = imagelet::fixedFraction(scene.centerColumn() / (m * width())) + "," +
                               imagelet::fixedFraction(scene.centerRow() / (m * height()));
        url.addQueryParameter("cp", cp.c_str());
        // Picks the nearest power-of-two level: m = 0.25 gives floor(0.5 + 2) = 2, m = 0.7 gives
        // floor(1.015) = 1, and m = 1 gives 0.
        const auto level = static_cast<long long>(std::floor(0.5 - std::log2(m)));
        url.addQueryParameter("lev", std::to_string(level).c_str());
        url.addQueryParameter("wid", std::to_string(scene.numColumns()).c_str());
        url.addQueryParameter("hei", std::to_string(scene.numRows()).c_str());
        if (formatCode != ImageletFormat::Jpeg)
            return Status::ImageletFormatUnknown;
        url.addQueryParameter("oif", "jpeg");
        const PXColorScheme scheme = colorScheme();
        // Other colour schemes send no cs.
        if (scheme == PXColorSchemeGray)
            url.addQueryParameter("cs", "gs");
        else if (scheme == PXColorSchemeRGB)
            url.addQueryParameter("cs", "rgb");
        return Status::Ok;
    });
}

int PXIImageServerDelegate::dimensionsAtMagnification(double m, std::uint32_t& w,
                                                      std::uint32_t& h) const {
    // Written as a negated range test so that a NaN magnification also fails. Width 1001 at m =
    // 0.5 gives ceil(500.5) = 501.
    if (!(m >= minMagnification() && m <= maxMagnification()))
        return Status::OutOfRange;
    w = static_cast<std::uint32_t>(std::ceil(width() * m));
    h = static_cast<std::uint32_t>(std::ceil(height() * m));
    return Status::Ok;
}

} // namespace Parvix
