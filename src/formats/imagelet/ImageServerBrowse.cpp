/*
 * Parses the image server's browse reply with expat, fed from the stream in 1024-byte pieces. The
 * start-element handler acts only on elements named Image, and readImage fills a local record from
 * their attributes through readColorSpace, readSize, the level count and readGeo. The Handler
 * carries that record, the parser and the first failing status between callbacks, and a failing
 * status stops the parser. The record reaches the caller only when parsing ended without error and
 * an Image was seen, so the caller's record is untouched on any failure.
 */
#include "formats/imagelet/ImageServerBrowse.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/imagelet/ImageletNumbers.h"
#include "image/georef/PXSpatialReference.h"
#include "support/util/PXText.h"

#include <expat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace Parvix::imagelet {

namespace {

// More levels than any image of 2^31 - 1 pixels can have; beyond it 2^-(n-1) stops being a
// magnification worth asking for.
constexpr std::int64_t kMaxLevels = 32;
constexpr std::uint32_t kBrowsePiece = 1024;

// Expat gives attributes as a null-ended array of name, value pairs; the first pair with the name
// wins, and a missing name gives null.
const char* attribute(const XML_Char** attributes, const char* name) {
    for (const XML_Char** a = attributes; a && a[0]; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    return nullptr;
}

// atoi's reading: what is no number counts as 0.
std::int64_t numberOr0(const char* text) {
    return text ? leadingInteger(text).value_or(0) : 0;
}

int readColorSpace(const XML_Char** attributes, BrowseImage& image) {
    const char* name = attribute(attributes, "colorspace");
    struct Named {
        const char* name;
        std::uint16_t bands;
        PXColorScheme scheme;
    };
    static constexpr Named kNamed[] = {
        {"rgb", 3, PXColorSchemeRGB},   {"cmyk", 4, PXColorSchemeCMYK},
        {"gs", 1, PXColorSchemeGray},   {"grayscale", 1, PXColorSchemeGray},
        {"rgbk", 4, PXColorSchemeRGBK}, {"yiq", 3, PXColorSchemeYIQ},
        {"yiqk", 4, PXColorSchemeYIQK},
    };
    // Three RGB bands stand for a missing or unrecognised colorspace; for example,
    // colorspace="lab" ends as RGB.
    image.bands = 3;
    image.scheme = PXColorSchemeRGB;
    if (!name)
        return Status::Ok;
    if (equalsIgnoringCase(name, "multispectral")) {
        const char* count = attribute(attributes, "samplesperpixel");
        // Only the low 16 bits of the count are kept, so samplesperpixel="65536" becomes 0 and is
        // refused. Counts of 1 or 2 read as grey; 3 or more stay RGB with three bands.
        const auto samples = static_cast<std::uint16_t>(numberOr0(count) & 0xFFFF);
        if (samples == 0)
            return Status::InvalidArgument;
        if (samples <= 2) {
            image.bands = 1;
            image.scheme = PXColorSchemeGray;
        }
        return Status::Ok;
    }
    for (const Named& named : kNamed) {
        if (equalsIgnoringCase(name, named.name)) {
            image.bands = named.bands;
            image.scheme = named.scheme;
            break;
        }
    }
    return Status::Ok;
}

int readSize(const char* text, std::uint32_t& out) {
    if (!text)
        return Status::Failure;
    const auto value = leadingInteger(text);
    // Sizes run from 1 to 2^31 - 1 and trailing text is ignored, so "512px" reads 512, while "0",
    // "-4" and "3000000000" fail.
    if (!value || *value < 1 || *value > std::numeric_limits<std::int32_t>::max())
        return Status::Failure;
    out = static_cast<std::uint32_t>(*value);
    return Status::Ok;
}

int readGeo(const XML_Char** attributes, BrowseImage& image) {
    const char* region = attribute(attributes, "georgn");
    if (!region) {
        image.geo.reset();
        return Status::Ok;
    }
    const auto numbers = fourNumbers(region);
    if (!numbers)
        return Status::Failure;
    for (double v : numbers->values)
        if (!std::isfinite(v))
            return Status::Failure;
    BrowseGeo geo;
    geo.x0 = numbers->values[0];
    geo.y0 = numbers->values[1];
    geo.x1 = numbers->values[2];
    geo.y1 = numbers->values[3];
    if (const char* srs = attribute(attributes, "srs")) {
        // A srs naming a projection file is not an error here; any other failure to read the srs
        // fails the whole reply.
        const int status = wktFromUserInput(srs, geo.wkt);
        if (status == Status::GeoSystemNamesFile)
            geo.wkt = std::string(srs);
        else if (status != Status::Ok)
            return status;
    }
    image.geo = std::move(geo);
    return Status::Ok;
}

int readImage(const XML_Char** attributes, BrowseImage& image) {
    // A missing or unreadable bitspersample counts as 0 and gives 8-bit samples; 16 gives UInt16.
    image.sampleType = numberOr0(attribute(attributes, "bitspersample")) > 8 ? PXSampleTypeUInt16
                                                                             : PXSampleTypeUInt8;
    if (const int status = readColorSpace(attributes, image))
        return status;
    if (const int status = readSize(attribute(attributes, "width"), image.width))
        return status;
    if (const int status = readSize(attribute(attributes, "height"), image.height))
        return status;
    std::int64_t levels = 1;
    if (const char* text = attribute(attributes, "numlevels"))
        levels = numberOr0(text);
    if (levels > kMaxLevels)
        return Status::Failure;
    // For example, numlevels="5" gives 2^-4 = 0.0625; a missing, zero, negative or unreadable
    // count gives one level and a least magnification of 1.0.
    levels = levels < 1 ? 1 : levels;
    image.minMagnification = std::ldexp(1.0, -static_cast<int>(levels - 1));
    return readGeo(attributes, image);
}

struct Handler {
    XML_Parser parser = nullptr;
    BrowseImage* image = nullptr;
    bool sawImage = false;
    int status = Status::Ok;
};

// A later Image element is read again over the same record, resetting every field, so when each
// reads successfully the last one's values stand.
void XMLCALL onStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto& handler = *static_cast<Handler*>(user);
    if (handler.status != Status::Ok || std::strcmp(name, "Image") != 0)
        return;
    handler.sawImage = true;
    // Stopping from inside the callback makes the running XML_Parse return an error, which
    // parseBrowse turns back into this status.
    handler.status = statusOf([&] { return readImage(attributes, *handler.image); });
    if (handler.status != Status::Ok)
        XML_StopParser(handler.parser, XML_FALSE);
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

} // namespace

int parseBrowse(PXIOStreamInf& stream, BrowseImage& out) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser)
        return Status::NoMemory;
    BrowseImage image;
    Handler handler;
    handler.parser = parser.get();
    handler.image = &image;
    XML_SetUserData(parser.get(), &handler);
    XML_SetStartElementHandler(parser.get(), onStartElement);

    char piece[kBrowsePiece];
    for (;;) {
        // A short read marks the final piece. A stream whose length is an exact multiple of 1024
        // ends with one more read of 0 bytes, which is passed to expat as an empty final piece.
        const std::uint32_t got = stream.read(piece, kBrowsePiece);
        const bool last = got < kBrowsePiece;
        if (XML_Parse(parser.get(), piece, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK)
            return handler.status != Status::Ok ? handler.status : Status::Failure;
        if (last)
            break;
    }
    if (handler.status != Status::Ok)
        return handler.status;
    if (!handler.sawImage)
        return Status::Failure;
    out = std::move(image);
    return Status::Ok;
}

} // namespace Parvix::imagelet
