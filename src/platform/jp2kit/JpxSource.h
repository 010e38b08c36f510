#pragma once

#include "platform/jp2kit/Boxes.h"
#include "platform/jp2kit/PaletteBoxes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Parvix::jp2kit {

// Enumerated colour spaces of the colour specification box, and the codes this kit gives to
// spaces described by an ICC profile.
namespace ColourSpace {
inline constexpr int None = -1;
inline constexpr int CMY = 11;
inline constexpr int CMYK = 12;
inline constexpr int SRGB = 16;
inline constexpr int Greyscale = 17;
inline constexpr int ESRGB = 20;
inline constexpr int ROMMRGB = 21;
inline constexpr int IccLuminance = 100;
inline constexpr int IccRgb = 101;
inline constexpr int IccOther = 102;
} // namespace ColourSpace

// The channels of a compositing layer: per colour, its samples and, when described, its opacity
// and its premultiplied opacity.
struct LayerChannels {
    int numColours = 0;
    std::vector<ChannelMapping> colour;
    std::vector<std::optional<ChannelMapping>> opacity;
    std::vector<std::optional<ChannelMapping>> premultipliedOpacity;
};

struct LayerDescription {
    // False when the header gives no colour description.
    bool hasChannels = false;
    LayerChannels channels;
    int colourSpace = ColourSpace::None;
};

// What the image header box says of the codestream it describes.
struct ImageHeader {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    int components = 0;
    // Depth less one in the low 7 bits, the sign in the top one; 255 when components differ.
    int bitsPerComponent = 0;
};

// One codestream of a JPX file: in a contiguous codestream box or assembled from a fragment
// table of the same file.
class JpxCodestreamSource {
public:
    JpxCodestreamSource(std::vector<ByteSegment> pieces, bool inThisFile)
        : m_pieces(std::move(pieces)), m_inThisFile(inThisFile) {}
    // Opens the box over the codestream; false for a fragment in another file, which is never
    // opened.
    bool openStream(InputBox& box, FamilySource& family) const;

private:
    std::vector<ByteSegment> m_pieces;
    bool m_inThisFile;
};

// A JP2 or JPX file: its codestreams and the description of compositing layer 0.
class JpxSource {
public:
    // 1 when the family source holds a JP2 or JPX file whose top-level boxes are sound; -1
    // otherwise (no signature box, or a malformed box).
    int open(FamilySource& family);
    void close();
    int countCodestreams() const { return int(m_codestreams.size()); }
    // Null out of range.
    const JpxCodestreamSource* accessCodestream(int index) const;
    // Layer 0 only; null for any other.
    const LayerDescription* accessLayer(int index) const;
    FamilySource* family() const { return m_family; }
    // The image header of the header box the layer was read from; none when it has none.
    const std::optional<ImageHeader>& imageHeader() const { return m_imageHeader; }
    // Every entry of that header box's component mapping box, in its order.
    const std::vector<ChannelMapping>& componentMappings() const { return m_mappings; }
    // That header box's palette; none when it has none, or no component mapping to use it.
    const std::optional<Palette>& palette() const { return m_palette; }

private:
    bool readHeader(InputBox& header);
    bool readFragmentTable(InputBox& table);

    FamilySource* m_family = nullptr;
    std::vector<JpxCodestreamSource> m_codestreams;
    LayerDescription m_layer;
    std::optional<ImageHeader> m_imageHeader;
    std::vector<ChannelMapping> m_mappings;
    std::optional<Palette> m_palette;
};

// The JP2 view of a family source: a file whose signature box is in place.
class Jp2Source {
public:
    bool open(FamilySource& family);
    // True once the header box is there to be read.
    bool readHeader();

private:
    FamilySource* m_family = nullptr;
};

} // namespace Parvix::jp2kit
