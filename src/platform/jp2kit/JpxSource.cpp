/*
 * Reads the box structure of a JP2 or JPX file. open checks the signature box, then walks the
 * top-level boxes, taking an image header box into a layer description and listing each contiguous
 * codestream box and each fragment table as a codestream source. readHeader gathers the image
 * header, colour, channel definition, component mapping and palette boxes and works out which
 * channel mapping feeds each colour and its opacity. open begins with close, so a source can be
 * opened again. Jp2Source only checks the signature and can later look for a header box.
 */
#include "platform/jp2kit/JpxSource.h"

#include <array>
#include <utility>

namespace Parvix::jp2kit {
namespace {

constexpr std::uint32_t kSignature = boxType("jP  ");
constexpr std::uint32_t kSignatureContents = 0x0D0A870A;
constexpr std::uint32_t kHeader = boxType("jp2h");
constexpr std::uint32_t kImageHeader = boxType("ihdr");
constexpr std::uint32_t kColour = boxType("colr");
constexpr std::uint32_t kChannelDefinition = boxType("cdef");
constexpr std::uint32_t kComponentMapping = boxType("cmap");
constexpr std::uint32_t kPalette = boxType("pclr");
constexpr std::uint32_t kCodestream = boxType("jp2c");
constexpr std::uint32_t kFragmentTable = boxType("ftbl");
constexpr std::uint32_t kFragmentList = boxType("flst");

// Channel types of the channel definition box.
constexpr int kColourChannel = 0;
constexpr int kOpacityChannel = 1;
constexpr int kPremultipliedChannel = 2;
// An association with the whole image rather than one colour.
constexpr int kWholeImage = 0;

struct ChannelDefinition {
    int channel;
    int type;
    int association;
};

// Big-endian 16-bit value from two bytes.
int read16(const std::uint8_t* p) {
    return p[0] << 8 | p[1];
}

// The number of colours of an enumerated space.
int coloursOfSpace(int space) {
    // Any space not listed, including an ICC profile of another kind or an unknown enumeration,
    // counts as three colours.
    switch (space) {
    case ColourSpace::Greyscale:
    case ColourSpace::IccLuminance:
        return 1;
    case ColourSpace::CMYK:
        return 4;
    default:
        return 3;
    }
}

int iccSpace(InputBox& box) {
    // The profile's data colour space sits at bytes 16 to 19 of its header.
    std::array<std::uint8_t, 20> header{};
    // A profile shorter than its 20 header bytes counts as some other ICC space.
    if (!box.readAll(header.data(), int(header.size())))
        return ColourSpace::IccOther;
    const std::uint32_t space = std::uint32_t(header[16]) << 24 | std::uint32_t(header[17]) << 16 |
                                std::uint32_t(header[18]) << 8 | header[19];
    if (space == boxType("GRAY"))
        return ColourSpace::IccLuminance;
    if (space == boxType("RGB "))
        return ColourSpace::IccRgb;
    return ColourSpace::IccOther;
}

} // namespace

bool JpxCodestreamSource::openStream(InputBox& box, FamilySource& family) const {
    // A codestream with a fragment outside this file cannot be opened.
    if (!m_inThisFile)
        return false;
    box.openOver(family, kCodestream, m_pieces);
    return true;
}

int JpxSource::open(FamilySource& family) {
    close();
    InputBox box;
    std::uint32_t signature = 0;
    // The first box must be the signature box, with exactly 4 content bytes holding
    // kSignatureContents.
    if (!box.open(family) || box.type() != kSignature || box.contentLength() != 4 ||
        !box.readU32(signature) || signature != kSignatureContents)
        return -1;
    m_family = &family;
    bool sound = true;
    while (sound && box.openNext()) {
        // A header box that set no channels, for lack of a usable colour box, lets a later header
        // box be read in its place; once channels are set, later header boxes are skipped.
        if (box.type() == kHeader && !m_layer.hasChannels)
            sound = readHeader(box);
        else if (box.type() == kCodestream)
            m_codestreams.emplace_back(box.contents(), true);
        else if (box.type() == kFragmentTable)
            sound = readFragmentTable(box);
    }
    // A failed sub-reader or a malformed box structure leaves the source closed.
    if (!sound || box.malformed()) {
        close();
        return -1;
    }
    return 1;
}

void JpxSource::close() {
    m_family = nullptr;
    m_codestreams.clear();
    m_layer = LayerDescription();
    m_imageHeader.reset();
    m_mappings.clear();
    m_palette.reset();
}

const JpxCodestreamSource* JpxSource::accessCodestream(int index) const {
    if (index < 0 || index >= countCodestreams())
        return nullptr;
    return &m_codestreams[std::size_t(index)];
}

const LayerDescription* JpxSource::accessLayer(int index) const {
    // There is only one layer, and only while the source is open.
    return index == 0 && m_family != nullptr ? &m_layer : nullptr;
}

bool JpxSource::readHeader(InputBox& header) {
    int space = ColourSpace::None;
    std::vector<ChannelDefinition> definitions;
    std::vector<ChannelMapping> mappings;
    std::optional<ImageHeader> imageHeader;
    std::optional<Palette> palette;
    bool mapped = false;
    InputBox box;
    for (bool more = box.open(header); more; more = box.openNext()) {
        std::uint8_t bytes[6];
        // Only the first image header counts: height and width as 32-bit values, then a 16-bit
        // component count and a byte of bits per component.
        if (box.type() == kImageHeader && !imageHeader) {
            ImageHeader read;
            if (!box.readU32(read.height) || !box.readU32(read.width) || !box.readAll(bytes, 3))
                return false;
            read.components = read16(bytes);
            read.bitsPerComponent = bytes[2];
            imageHeader = read;
        } else if (box.type() == kColour && space == ColourSpace::None) {
            if (!box.readAll(bytes, 3))
                return false;
            std::uint32_t enumerated = 0;
            // Method 1 carries an enumerated space, 2 and 3 an ICC profile; any other method, or
            // an enumeration cut short, leaves the space unset so that a later colour box is
            // tried.
            if (bytes[0] == 1 && box.readU32(enumerated))
                space = int(enumerated);
            else if (bytes[0] == 2 || bytes[0] == 3)
                space = iccSpace(box);
        } else if (box.type() == kChannelDefinition) {
            if (!box.readAll(bytes, 2))
                return false;
            // Every channel definition box adds its entries: a count, then six bytes each for
            // channel, type and association.
            for (int n = read16(bytes); n > 0; --n) {
                if (!box.readAll(bytes, 6))
                    return false;
                definitions.push_back({read16(bytes), read16(bytes + 2), read16(bytes + 4)});
            }
        } else if (box.type() == kComponentMapping && !mapped) {
            if (!readComponentMapping(box, mappings))
                return false;
            mapped = true;
        } else if (box.type() == kPalette && !palette) {
            // The palette is put in place before it is read; if the read fails, the whole header
            // fails anyway.
            palette.emplace();
            if (!readPalette(box, *palette))
                return false;
        }
    }
    if (box.malformed())
        return false;
    // A channel through a palette column the header does not have has no samples.
    for (const ChannelMapping& m : mappings)
        if (m.lut >= 0 && (!palette || m.lut >= palette->columns()))
            return false;
    // A palette that no mapping uses leaves the components as they are.
    m_palette = mapped ? std::move(palette) : std::nullopt;
    // The image header and mappings are kept even when no colour space is found and no channels
    // are set.
    m_imageHeader = imageHeader;
    m_mappings = mappings;
    if (space == ColourSpace::None)
        return true;

    // Without a component mapping box, a channel's mapping is built from its own number and -1; a
    // channel number past the mappings gives a default mapping.
    const auto channelMapping = [&mappings](int channel) {
        if (mappings.empty())
            return ChannelMapping{channel, -1, 0};
        if (channel >= 0 && std::size_t(channel) < mappings.size())
            return mappings[std::size_t(channel)];
        return ChannelMapping{};
    };
    const auto find = [&definitions, &channelMapping](int type,
                                                      int colour) -> std::optional<ChannelMapping> {
        // Associations count colours from 1, so a definition tied to the colour itself wins.
        for (const ChannelDefinition& d : definitions)
            if (d.type == type && d.association == colour + 1)
                return channelMapping(d.channel);
        // Opacity may instead be tied to the whole image, as association 0: in an RGB image,
        // channel 3 of type 1 with association 0 gives each of the three colours that opacity.
        if (type != kColourChannel)
            for (const ChannelDefinition& d : definitions)
                if (d.type == type && d.association == kWholeImage)
                    return channelMapping(d.channel);
        return std::nullopt;
    };
    LayerChannels& channels = m_layer.channels;
    channels.numColours = coloursOfSpace(space);
    for (int c = 0; c < channels.numColours; ++c) {
        // A colour without a definition takes the channel of its own number.
        channels.colour.push_back(find(kColourChannel, c).value_or(channelMapping(c)));
        channels.opacity.push_back(find(kOpacityChannel, c));
        channels.premultipliedOpacity.push_back(find(kPremultipliedChannel, c));
    }
    m_layer.colourSpace = space;
    m_layer.hasChannels = true;
    return true;
}

bool JpxSource::readFragmentTable(InputBox& table) {
    InputBox list;
    // A fragment table with no inner box is accepted unless the box structure is broken; one whose
    // first box is not a fragment list is ignored.
    if (!list.open(table))
        return !list.malformed();
    if (list.type() != kFragmentList)
        return true;
    std::uint8_t bytes[14];
    if (!list.readAll(bytes, 2))
        return false;
    std::vector<ByteSegment> pieces;
    bool inThisFile = true;
    // A negative size means the size is unknown, and then fragments are not checked against it.
    const std::int64_t fileSize = m_family->source()->size();
    for (int n = read16(bytes); n > 0; --n) {
        if (!list.readAll(bytes, 14))
            return false;
        std::uint64_t offset = 0;
        // Each 14-byte entry holds an 8-byte offset, a 4-byte length and a 2-byte data reference,
        // all big-endian; offset plus length must stay within INT64_MAX.
        for (int i = 0; i < 8; ++i)
            offset = offset << 8 | bytes[i];
        const std::uint32_t length = std::uint32_t(bytes[8]) << 24 | std::uint32_t(bytes[9]) << 16 |
                                     std::uint32_t(bytes[10]) << 8 | bytes[11];
        // A data reference of 0 is this file; any other names a file this kit never opens.
        if (read16(bytes + 12) != 0 || offset > std::uint64_t(INT64_MAX) - length ||
            (fileSize >= 0 && offset + length > std::uint64_t(fileSize)))
            inThisFile = false;
        pieces.push_back({std::int64_t(offset), std::int64_t(length)});
    }
    // The codestream is listed even when a fragment lies elsewhere; openStream then refuses it.
    m_codestreams.emplace_back(std::move(pieces), inThisFile);
    return true;
}

bool Jp2Source::open(FamilySource& family) {
    InputBox box;
    std::uint32_t signature = 0;
    // Unlike JpxSource::open, this does not check the signature box's length.
    if (!box.open(family) || box.type() != kSignature || !box.readU32(signature) ||
        signature != kSignatureContents)
        return false;
    m_family = &family;
    return true;
}

bool Jp2Source::readHeader() {
    if (m_family == nullptr)
        return false;
    InputBox box;
    // Scans the top-level boxes from the first for a header box, without reading its contents.
    for (bool more = box.open(*m_family); more; more = box.openNext())
        if (box.type() == kHeader)
            return true;
    return false;
}

} // namespace Parvix::jp2kit
