#pragma once

#include "core/StageRef.h"
#include "formats/imagelet/PXIImageletReader.h"
#include "image/stage/PXIOverrideMixins.h"
#include "support/download/PXIDownloader.h"
#include "support/url/PXUrl.h"

namespace Parvix {

namespace imagelet {
struct BrowseImage;
}

// A remote image as the image server's "browse" record describes it; its scenes are asked for
// as JPEG pictures of the server's "getimage" resource (or whichever the image URL names).
class PXIImageServerDelegate final
    : public PXIOverrideDimensions<PXIOverridePixelProps<PXIOverrideBackgroundPixel<
          PXIOverrideGeoCoord<PXIOverrideMagnification<PXIOverrideIsSelective<
              PXIOverridePixelLookupTables<PXIOverrideMetadata<PXIImageletReader::Delegate>>>>>>>> {
public:
    static StageRef<PXIImageServerDelegate> create();

    // Fetches and reads the browse record of the image the URL names (its "cat" and "item", or
    // "img"). The downloader's statuses pass through; the record's as imagelet::parseBrowse.
    [[nodiscard]] int initialize(const PXUrl& imageUrl, PXIDownloader& downloader);

    // Status::ImageletFormatUnknown for any format but JPEG.
    [[nodiscard]] int makeRequest(const PXISceneRect& scene, int formatCode,
                                  PXUrl& url) const override;
    // Status::OutOfRange outside the magnification range; else the size rounded up.
    [[nodiscard]] int dimensionsAtMagnification(double m, std::uint32_t& width,
                                                std::uint32_t& height) const override;
    PXModificationFlags modifications(const PXISceneRect&) const override { return PXModLossless; }

    const PXUrl& baseUrl() const { return m_baseUrl; }
    // The browse record's URL (the base URL's folder, resource "browse", page 0).
    PXUrl browseUrl() const;

private:
    PXIImageServerDelegate() = default;

    [[nodiscard]] int takeRecord(const imagelet::BrowseImage& record);

    PXUrl m_baseUrl;
};

} // namespace Parvix
