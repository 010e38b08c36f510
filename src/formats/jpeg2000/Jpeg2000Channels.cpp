/*
 * Works out how a codestream's components become image bands when the JP2 header routes channels
 * through a palette. describe takes the channels from the first layer's description or else the
 * header's component mappings, checks each against the codestream, and records per band a
 * component, a palette column and a depth, plus one sample type shared by all bands. A reader then
 * calls componentsOf to learn which components to decode for the bands it wants, and fill to turn
 * each component's decoded 16-bit samples into band samples.
 */
#include "formats/jpeg2000/Jpeg2000Channels.h"

#include "core/PXStatus.h"

#include <algorithm>
#include <type_traits>

namespace Parvix {
namespace {

// The widest band or component accepted, matching the widest sample types chosen below.
constexpr int kMaxBits = 16;

} // namespace

PXColorScheme modelOfSpace(int space) {
    using namespace jp2kit::ColourSpace;
    switch (space) {
    case CMY:
        return PXColorSchemeCMY;
    case CMYK:
        return PXColorSchemeCMYK;
    case SRGB:
    case ESRGB:
    case ROMMRGB:
    case IccRgb:
        return PXColorSchemeRGB;
    case Greyscale:
    case IccLuminance:
        return PXColorSchemeGray;
    // Any space not listed, unknown values included, counts as multispectral.
    default:
        return PXColorSchemeMultispectral;
    }
}

bool everyColourMapped(const std::vector<std::optional<jp2kit::ChannelMapping>>& mappings,
                       int codestream) {
    // An empty list, a missing first entry or a first entry in another codestream means no shared
    // mapping.
    if (mappings.empty() || !mappings.front() || mappings.front()->codestream != codestream)
        return false;
    // Each colour must match colour 0's component, table and codestream; one missing colour fails
    // the whole kind.
    return std::all_of(mappings.begin(), mappings.end(), [&](const auto& m) {
        return m && m->component == mappings.front()->component &&
               m->lut == mappings.front()->lut && m->codestream == codestream;
    });
}

int Jpeg2000PaletteBands::describe(const jp2kit::JpxSource* jpx, int index,
                                   const jp2kit::Codestream& codestream) {
    *this = Jpeg2000PaletteBands();
    // The header box describes the first codestream; a JPX file's others carry their own.
    if (jpx == nullptr || index != 0 || !jpx->palette())
        return Status::Ok;
    std::vector<jp2kit::ChannelMapping> channels;
    PXColorScheme scheme = PXColorSchemeMultispectral;
    const jp2kit::LayerDescription* layer = jpx->accessLayer(0);
    if (layer != nullptr && layer->hasChannels) {
        const jp2kit::LayerChannels& described = layer->channels;
        channels = described.colour;
        scheme = modelOfSpace(layer->colourSpace);
        // Opacity becomes one extra band only when all colours share it; premultiplied opacity is
        // looked at only when plain opacity is not shared.
        if (everyColourMapped(described.opacity, index)) {
            channels.push_back(*described.opacity.front());
            scheme |= PXColorSchemeAlpha;
        } else if (everyColourMapped(described.premultipliedOpacity, index)) {
            channels.push_back(*described.premultipliedOpacity.front());
            scheme |= PXColorSchemePremultipliedAlpha;
        }
    } else {
        // Without a channel description only the mapping count sets the scheme: one is grey, three
        // RGB, any other count multispectral.
        channels = jpx->componentMappings();
        scheme = channels.size() == 1   ? PXColorSchemeGray
                 : channels.size() == 3 ? PXColorSchemeRGB
                                        : PXColorSchemeMultispectral;
    }
    // With no channel going through a table the object stays reset, so active() is false.
    if (std::none_of(channels.begin(), channels.end(),
                     [](const jp2kit::ChannelMapping& c) { return c.lut >= 0; }))
        return Status::Ok;

    const jp2kit::Palette& palette = *jpx->palette();
    const int components = codestream.getNumComponents();
    std::vector<bool> componentSigned;
    for (int c = 0; c < components; ++c)
        componentSigned.push_back(codestream.getSigned(c));
    std::vector<Band> bands;
    int deepest = 0;
    std::optional<bool> isSigned;
    // Reaching here, at least one channel has a table, so this loop runs and isSigned is set
    // before it is dereferenced below.
    for (const jp2kit::ChannelMapping& c : channels) {
        if (c.component < 0 || c.component >= components)
            return Status::JP2NotJpeg2000;
        // Samples reach the bands through 16 bits at most, as the palette's rows are named.
        if (codestream.getBitDepth(c.component) > kMaxBits)
            return Status::JP2TooManyBits;
        // Each band's component must have the same dimensions as the first channel's component.
        if (!(codestream.getDims(c.component) == codestream.getDims(channels.front().component)))
            return Status::JP2ComponentsDiffer;
        Band band{c.component, c.lut, 0};
        bool bandSigned = false;
        // A palette band takes its column's depth and signedness; a 4-bit component looked up in
        // an 8-bit unsigned column gives an 8-bit unsigned band.
        if (c.lut >= 0) {
            band.depth = palette.depth[std::size_t(c.lut)];
            bandSigned = palette.isSigned[std::size_t(c.lut)];
        } else {
            band.depth = codestream.getBitDepth(c.component);
            bandSigned = componentSigned[std::size_t(c.component)];
        }
        if (isSigned && *isSigned != bandSigned)
            return Status::JP2ComponentsDiffer;
        if (band.depth > kMaxBits)
            return Status::JP2TooManyBits;
        isSigned = bandSigned;
        deepest = std::max(deepest, band.depth);
        bands.push_back(band);
    }
    // One type serves all bands: a deepest band of 8 bits or fewer gives 8-bit samples, else 16;
    // unsigned bands of 8 and 12 bits give UInt16.
    m_type = deepest <= 8 ? (*isSigned ? PXSampleTypeSInt8 : PXSampleTypeUInt8)
                          : (*isSigned ? PXSampleTypeSInt16 : PXSampleTypeUInt16);
    // Fields are set only once every check has passed, so a failed describe leaves the object
    // reset and inactive.
    m_scheme = scheme;
    m_palette = palette;
    m_componentSigned = std::move(componentSigned);
    m_bands = std::move(bands);
    return Status::Ok;
}

void Jpeg2000PaletteBands::componentsOf(const std::vector<int>& bands, std::vector<int>& components,
                                        std::vector<int>& positions) const {
    components.clear();
    positions.clear();
    for (const int b : bands) {
        const int component = m_bands[std::size_t(b)].component;
        const auto found = std::find(components.begin(), components.end(), component);
        // The position is taken before any push, so a new component's position equals the index it
        // is pushed at: bands 0, 1, 2 on components 2, 2, 0 give components {2, 0} and positions
        // {0, 0, 1}.
        positions.push_back(int(found - components.begin()));
        if (found == components.end())
            components.push_back(component);
    }
}

bool Jpeg2000PaletteBands::componentSigned(int component) const {
    return m_componentSigned[std::size_t(component)];
}

void Jpeg2000PaletteBands::fill(int band, const std::int16_t* samples, std::int64_t count,
                                std::uint8_t* out) const {
    const Band& b = m_bands[std::size_t(band)];
    const bool fromSigned = componentSigned(b.component);
    const auto each = [&](auto* target) {
        using T = std::remove_pointer_t<decltype(target)>;
        for (std::int64_t i = 0; i < count; ++i) {
            // An unsigned component's samples are reread as 16-bit unsigned, so a stored -1
            // becomes 65535 before the lookup.
            const std::int64_t sample =
                fromSigned ? std::int64_t(samples[i]) : std::int64_t(std::uint16_t(samples[i]));
            target[i] = T(b.column >= 0 ? m_palette.value(sample, b.column) : sample);
        }
    };
    // out is written as count samples of the bands' type; SInt16 falls to the default case.
    switch (m_type) {
    case PXSampleTypeUInt8:
        each(out);
        break;
    case PXSampleTypeSInt8:
        each(reinterpret_cast<std::int8_t*>(out));
        break;
    case PXSampleTypeUInt16:
        each(reinterpret_cast<std::uint16_t*>(out));
        break;
    default:
        each(reinterpret_cast<std::int16_t*>(out));
        break;
    }
}

} // namespace Parvix
