#pragma once

#include "image/pixel/PXISample.h"
#include "image/pixel/PXSampleType.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Parvix {

// A band layout with values: the bands of an image (its pixel props), a background or no-data
// pixel, an end of a dynamic range, or one palette entry's layout.
//
// Every copy and band subset re-derives the colour scheme from the channels of the bands it keeps
// (bands 0-2 of an RGB-with-alpha pixel are RGB; band 3 of CMYK alone is Multispectral).
// Constructors, copies and assignment throw PXUtilException(Status::NoMemory) when memory runs
// out.
class PXIPixel {
public:
    PXIPixel() = default;
    // With `samples`: copies of the first bandCount of them, `scheme` the starting point of the
    // derivation and `type` unused. Without: bandCount samples of `type` whose channels follow the
    // scheme. A band count below the scheme's colour bands plus alpha gives what fits: the alpha
    // band stays last and the colour channels fill the bands before it.
    PXIPixel(PXColorScheme scheme, std::uint16_t bandCount, PXSampleType type,
             const PXISample* samples = nullptr);
    // The source's bands that `bandIndexes` names, in that order (the first `count` bands without
    // a list). Indexes at or above the source's band count are skipped.
    PXIPixel(const PXIPixel& source, const std::uint16_t* bandIndexes, std::uint16_t count);
    PXIPixel(const PXIPixel& other);
    // On failure the pixel is left with the other's scheme and no bands.
    PXIPixel& operator=(const PXIPixel& other);
    virtual ~PXIPixel() = default;

    std::uint16_t numBands() const { return static_cast<std::uint16_t>(m_samples.size()); }
    PXColorScheme colorScheme() const { return m_scheme; }
    PXColorScheme baseColorScheme() const { return m_scheme & ~PXColorSchemeAlphaMask; }
    bool hasAlpha() const { return (m_scheme & PXColorSchemeAlphaMask) != 0; }
    // `band` must be below numBands().
    const PXISample& sample(std::size_t band) const { return m_samples[band]; }
    PXISample& sample(std::size_t band) { return m_samples[band]; }

    // The type every band shares; 0 without bands or when they differ.
    PXSampleType sampleType() const;
    std::uint32_t bytesPerPixel() const;
    std::uint32_t maxSampleBytes() const;
    std::uint16_t numBandsWithoutAlpha() const;
    std::uint32_t bytesPerPixelWithoutAlpha() const;

    void setToMinimum();
    void setToMaximum();
    void setAllValues(double value);
    // True when every band is (so also for a pixel without bands).
    bool isMinimum() const;
    bool isMaximum() const;

    // Each band's source band index, in band order.
    [[nodiscard]] int bandIndexes(std::vector<std::uint16_t>& indexes) const;

    // Status::BandCountsDiffer when band counts differ; ColorSchemesDiffer when the schemes
    // (alpha bits included) differ, only when asked; SampleTypesDiffer at the first band whose
    // type differs; else 0.
    [[nodiscard]] int checkCompatible(const PXIPixel& other, bool compareSchemes) const;
    // The same over the colour bands only: alpha bands and alpha bits are not compared.
    [[nodiscard]] int checkCompatibleIgnoringAlpha(const PXIPixel& other) const;

private:
    void assignSamples(const PXISample* source, std::size_t sourceCount,
                       const std::uint16_t* bandIndexes, std::size_t count);
    void initSamplesFromScheme(PXSampleType type, std::uint16_t bandCount);

    std::vector<PXISample> m_samples;
    PXColorScheme m_scheme = PXColorSchemeNone;
};

// Whether a read may deliver `requested` from `source`: every requested band's index must name a
// band of the source (else Status::BandCountsDiffer) of the same type (else
// Status::SampleTypesDiffer). Requests may pick and reorder.
[[nodiscard]] int checkBandSelection(const PXIPixel& requested, const PXIPixel& source);

} // namespace Parvix
