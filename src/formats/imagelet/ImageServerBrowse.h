#pragma once

#include "image/pixel/PXSampleType.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
#include <optional>
#include <string>

// The image server's "browse" reply: an XML record whose "Image" element describes the remote
// image.
namespace Parvix::imagelet {

struct BrowseGeo {
    // Upper-left and lower-right corners as the server gives them.
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    // The WKT of the reply's srs; or the srs as it came, unread, when it names a file for the
    // projection library to open (screenCoordinateSystem refuses it wherever it goes), so that
    // whoever shows the image can tell why it has no coordinate system.
    std::optional<std::string> wkt;
};

struct BrowseImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PXColorScheme scheme = PXColorSchemeRGB;
    std::uint16_t bands = 3;
    PXSampleType sampleType = PXSampleTypeUInt8;
    double minMagnification = 1.0;
    // Nothing: the server gave no "georgn".
    std::optional<BrowseGeo> geo;
};

inline constexpr double kMaxImageletMagnification = 16.0;

// Reads the stream to its end in 1024-byte pieces. Status::Failure for malformed XML, a reply
// without an "Image" element or an "Image" the system cannot show (a missing or out-of-range
// size, more than 32 levels, an unreadable or non-finite "georgn"); Status::InvalidArgument for
// "multispectral" without a sample count; the coordinate system's status for an "srs" that names
// none.
[[nodiscard]] int parseBrowse(PXIOStreamInf& stream, BrowseImage& out);

} // namespace Parvix::imagelet
