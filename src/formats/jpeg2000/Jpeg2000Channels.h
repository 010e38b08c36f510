#pragma once

#include "image/pixel/PXSampleType.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/JpxSource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Parvix {

// The colour model of an enumerated space.
PXColorScheme modelOfSpace(int space);

// Whether every colour has a mapping of that kind in this codestream to the same component
// and lookup table as colour 0.
bool everyColourMapped(const std::vector<std::optional<jp2kit::ChannelMapping>>& mappings,
                       int codestream);

// The bands of a codestream whose JP2 header maps a channel through its palette: each band a
// component's samples looked up in a palette column, or taken as they are. The colours come in
// their order, then an opacity that every colour shares.
class Jpeg2000PaletteBands {
public:
    // Describes codestream `index` of the file; no bands (active() false) unless its header maps
    // a channel through a palette. Status::JP2ComponentsDiffer when the bands differ in
    // signedness or a component in sampling, Status::JP2TooManyBits for a band of more than 16
    // bits, Status::JP2NotJpeg2000 for a component the codestream lacks.
    [[nodiscard]] int describe(const jp2kit::JpxSource* jpx, int index,
                               const jp2kit::Codestream& codestream);
    bool active() const { return !m_bands.empty(); }
    std::uint16_t bandCount() const { return std::uint16_t(m_bands.size()); }
    PXColorScheme colorScheme() const { return m_scheme; }
    PXSampleType sampleType() const { return m_type; }
    int depth(std::uint16_t band) const { return m_bands[band].depth; }

    // The components that reading `bands` decodes, each once in the order first needed, and for
    // each band the position of its component among them.
    void componentsOf(const std::vector<int>& bands, std::vector<int>& components,
                      std::vector<int>& positions) const;
    // Whether a component's samples are signed.
    bool componentSigned(int component) const;
    // `count` samples of `band` in the bands' sample type at `out`, from its component's decoded
    // samples.
    void fill(int band, const std::int16_t* samples, std::int64_t count, std::uint8_t* out) const;

private:
    struct Band {
        int component = 0;
        // The palette column; -1 for a component taken as it is.
        int column = -1;
        int depth = 0;
    };

    std::vector<Band> m_bands;
    std::vector<bool> m_componentSigned;
    jp2kit::Palette m_palette;
    PXColorScheme m_scheme = PXColorSchemeNone;
    PXSampleType m_type = PXSampleTypeNone;
};

} // namespace Parvix
