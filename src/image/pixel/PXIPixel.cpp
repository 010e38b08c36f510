/*
 * Holds a pixel's bands as a vector of PXISample values and keeps its colour scheme in step with
 * them. The constructors and assignment build the vector through makeSampleArray. Chosen source
 * bands are then copied by assignSamples, which re-derives the scheme from the kept channels, or
 * fresh bands are laid out from the scheme by initSamplesFromScheme, which leaves the scheme as
 * given. The other methods walk the bands for sizes, extreme values and band indexes. The
 * compatibility checks compare band counts, schemes and per-band sample types and return Status
 * codes rather than throwing.
 */
#include "image/pixel/PXIPixel.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <new>

namespace Parvix {

namespace {

// Reserves room for `count` samples up front so the later push_back and emplace_back calls never
// reallocate; throwingNoMemory wraps the allocation so that running out surfaces as the exception
// the class documents.
std::vector<PXISample> makeSampleArray(std::size_t count) {
    return throwingNoMemory([count] {
        std::vector<PXISample> samples;
        samples.reserve(count);
        return samples;
    });
}

// The channels the scheme constructor gives the colour bands; null and 0 for schemes whose bands
// are all plain bands.
struct SchemeChannels {
    const PXSampleChannel* channels;
    std::size_t count;
};

// Channel lists exist only for the five schemes with fixed colour channels; any other base, YIQ
// and YIQK among them, gets no list, so initSamplesFromScheme marks all of its colour bands
// PXChannelBand.
SchemeChannels schemeChannels(PXColorScheme base) {
    static constexpr PXSampleChannel gray[] = {PXChannelGray};
    static constexpr PXSampleChannel rgb[] = {PXChannelRed, PXChannelGreen, PXChannelBlue};
    static constexpr PXSampleChannel cmy[] = {PXChannelCyan, PXChannelMagenta, PXChannelYellow};
    static constexpr PXSampleChannel rgbk[] = {PXChannelRed, PXChannelGreen, PXChannelBlue,
                                               PXChannelBlack};
    static constexpr PXSampleChannel cmyk[] = {PXChannelCyan, PXChannelMagenta, PXChannelYellow,
                                               PXChannelBlack};
    switch (base) {
    case PXColorSchemeGray:
        return {gray, std::size(gray)};
    case PXColorSchemeRGB:
        return {rgb, std::size(rgb)};
    case PXColorSchemeCMY:
        return {cmy, std::size(cmy)};
    case PXColorSchemeRGBK:
        return {rgbk, std::size(rgbk)};
    case PXColorSchemeCMYK:
        return {cmyk, std::size(cmyk)};
    default:
        return {nullptr, 0};
    }
}

// Maps a channel to one bit of a 32-bit mask; channels at 32 or above give 0, so they set no bit
// and never shift out of range.
constexpr std::uint32_t channelBit(PXSampleChannel channel) {
    return channel < 32 ? std::uint32_t(1) << channel : 0;
}

constexpr std::uint32_t channelBits(std::initializer_list<PXSampleChannel> channels) {
    std::uint32_t bits = 0;
    for (PXSampleChannel channel : channels)
        bits |= channelBit(channel);
    return bits;
}

// The masks that baseStays and deriveBase test against; AlphaBits covers both alpha kinds, so a
// kept premultiplied alpha band also keeps the scheme's alpha bits.
constexpr std::uint32_t GrayBits = channelBits({PXChannelGray});
constexpr std::uint32_t RGBBits = channelBits({PXChannelRed, PXChannelGreen, PXChannelBlue});
constexpr std::uint32_t CMYBits = channelBits({PXChannelCyan, PXChannelMagenta, PXChannelYellow});
constexpr std::uint32_t BlackBits = channelBits({PXChannelBlack});
constexpr std::uint32_t AlphaBits = channelBits({PXChannelAlpha, PXChannelPremultipliedAlpha});

bool hasAll(std::uint32_t mask, std::uint32_t wanted) {
    return (mask & wanted) == wanted;
}

// Whether the kept bands still make up `base`. `colourPicks` counts the chosen indexes that lie
// among the scheme's first `colourBands` bands, which is all YIQ and YIQK can go by.
bool baseStays(PXColorScheme base, std::uint32_t mask, std::size_t colourPicks,
               std::size_t colourBands) {
    // None returns false so a pixel without a scheme gets one derived from its channels; any
    // scheme not named here falls to the default and keeps its base whatever bands are picked.
    switch (base) {
    case PXColorSchemeNone:
        return false;
    case PXColorSchemeGray:
        return hasAll(mask, GrayBits);
    case PXColorSchemeRGB:
        return hasAll(mask, RGBBits);
    case PXColorSchemeCMY:
        return hasAll(mask, CMYBits);
    case PXColorSchemeRGBK:
        return hasAll(mask, RGBBits | BlackBits);
    case PXColorSchemeCMYK:
        return hasAll(mask, CMYBits | BlackBits);
    case PXColorSchemeYIQ:
    case PXColorSchemeYIQK:
        // YIQ bands get no colour channel from schemeChannels, so the mask cannot tell; the test
        // counts picks instead and needs at least as many chosen indexes among the colour bands as
        // the scheme has colour bands.
        return colourPicks >= colourBands;
    default:
        return true;
    }
}

// Tried in this order, so a band set holding both gray and RGB channels becomes Gray, and one
// holding RGB and CMY becomes RGB; anything short of a full set, such as Red and Green alone,
// falls to Multispectral.
PXColorScheme deriveBase(std::uint32_t mask) {
    if (hasAll(mask, GrayBits))
        return PXColorSchemeGray;
    if (hasAll(mask, RGBBits))
        return PXColorSchemeRGB;
    if (hasAll(mask, CMYBits))
        return PXColorSchemeCMY;
    return PXColorSchemeMultispectral;
}

} // namespace

PXIPixel::PXIPixel(PXColorScheme scheme, std::uint16_t bandCount, PXSampleType type,
                   const PXISample* samples)
    : m_scheme(scheme) {
    // With samples, assignSamples re-derives the scheme from their channels; without,
    // initSamplesFromScheme keeps `scheme` exactly as given, even when the band count is too small
    // for it.
    if (samples)
        assignSamples(samples, bandCount, nullptr, bandCount);
    else
        initSamplesFromScheme(type, bandCount);
}

PXIPixel::PXIPixel(const PXIPixel& source, const std::uint16_t* bandIndexes, std::uint16_t count)
    : m_scheme(source.m_scheme) {
    assignSamples(source.m_samples.data(), source.m_samples.size(), bandIndexes, count);
}

PXIPixel::PXIPixel(const PXIPixel& other) : m_scheme(other.m_scheme) {
    assignSamples(other.m_samples.data(), other.m_samples.size(), nullptr, other.m_samples.size());
}

PXIPixel& PXIPixel::operator=(const PXIPixel& other) {
    if (this == &other)
        return *this;
    // Clearing first means that an empty source, for which assignSamples returns at once, leaves
    // this pixel with no bands instead of its old ones.
    m_samples = {};
    m_scheme = other.m_scheme;
    assignSamples(other.m_samples.data(), other.m_samples.size(), nullptr, other.m_samples.size());
    return *this;
}

void PXIPixel::assignSamples(const PXISample* source, std::size_t sourceCount,
                             const std::uint16_t* bandIndexes, std::size_t count) {
    // With no bands to keep, nothing is touched: the scheme is not re-derived, so an empty copy
    // keeps the source's scheme as it stands.
    if (count == 0)
        return;
    std::vector<PXISample> samples = makeSampleArray(count);

    const PXColorScheme base = baseColorScheme();
    // Bits 8 to 15 of the base scheme count its colour bands; 0xFF there reads as none, so no pick
    // counts toward colourPicks.
    std::size_t colourBands = (base >> 8) & 0xFF;
    if (colourBands == 0xFF)
        colourBands = 0;
    std::uint32_t mask = 0;
    std::size_t colourPicks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t index = bandIndexes ? bandIndexes[i] : i;
        // An index past the source is dropped, so the result can hold fewer than `count` bands.
        if (index >= sourceCount)
            continue;
        samples.push_back(source[index]);
        // A channel from outside may be any number; only the known ones (all below 32) count.
        mask |= channelBit(source[index].channel());
        if (index < colourBands)
            ++colourPicks;
    }
    // The pixel's own samples are replaced only once the new array is complete.
    m_samples = std::move(samples);

    // The alpha bits survive only while some kept band carries an alpha or premultiplied-alpha
    // channel; dropping the alpha band drops them.
    const PXColorScheme alpha = (mask & AlphaBits) != 0 ? m_scheme & PXColorSchemeAlphaMask : 0;
    // Example: bands 0 and 2 of an RGB pixel give the mask Red|Blue, so baseStays fails and
    // deriveBase finds no full set, and the scheme becomes Multispectral.
    const PXColorScheme keptBase =
        baseStays(base, mask, colourPicks, colourBands) ? base : deriveBase(mask);
    m_scheme = keptBase | alpha;
}

void PXIPixel::initSamplesFromScheme(PXSampleType type, std::uint16_t bandCount) {
    if (bandCount == 0)
        return;
    std::vector<PXISample> samples = makeSampleArray(bandCount);

    // A band count too small for the scheme must not push the alpha band past the end or let
    // the colour channels run over it: alpha keeps the last band, colour gets what is left.
    const bool alpha = hasAlpha();
    // Example: an RGB-with-alpha scheme with 2 bands gives band 0 Red and band 1 alpha; with 1
    // band only the alpha band is made, at index 0.
    const std::size_t colourEnd = alpha ? bandCount - 1u : bandCount;
    const SchemeChannels colour = schemeChannels(baseColorScheme());
    for (std::size_t i = 0; i < colourEnd; ++i) {
        // Bands beyond the scheme's channel list, such as bands 3 and 4 of a 5-band RGB pixel,
        // become plain PXChannelBand.
        const PXSampleChannel channel = i < colour.count ? colour.channels[i] : PXChannelBand;
        samples.emplace_back(static_cast<std::uint16_t>(i), channel, type);
    }
    if (alpha) {
        const PXSampleChannel channel = (m_scheme & PXColorSchemePremultipliedBit) != 0
                                            ? PXChannelPremultipliedAlpha
                                            : PXChannelAlpha;
        samples.emplace_back(static_cast<std::uint16_t>(bandCount - 1), channel, type);
    }
    m_samples = std::move(samples);
}

PXSampleType PXIPixel::sampleType() const {
    if (m_samples.empty())
        return PXSampleTypeNone;
    const PXSampleType type = m_samples.front().sampleType();
    for (const PXISample& sample : m_samples) {
        if (sample.sampleType() != type)
            return PXSampleTypeNone;
    }
    return type;
}

std::uint32_t PXIPixel::bytesPerPixel() const {
    std::uint32_t bytes = 0;
    for (const PXISample& sample : m_samples)
        bytes += sample.numBytes();
    return bytes;
}

std::uint32_t PXIPixel::maxSampleBytes() const {
    std::uint32_t bytes = 0;
    for (const PXISample& sample : m_samples)
        bytes = std::max(bytes, sample.numBytes());
    return bytes;
}

// An alpha bit on a pixel without bands (a hostile scheme) counts no band rather than wrapping.
std::uint16_t PXIPixel::numBandsWithoutAlpha() const {
    const std::uint16_t bands = numBands();
    return hasAlpha() && bands > 0 ? static_cast<std::uint16_t>(bands - 1) : bands;
}

std::uint32_t PXIPixel::bytesPerPixelWithoutAlpha() const {
    std::uint32_t bytes = 0;
    // Sums only the first numBandsWithoutAlpha bands, so it takes any alpha band to be the last
    // one, which is where initSamplesFromScheme places it.
    for (std::size_t i = 0; i < numBandsWithoutAlpha(); ++i)
        bytes += m_samples[i].numBytes();
    return bytes;
}

void PXIPixel::setToMinimum() {
    for (PXISample& sample : m_samples)
        sample.setToMinimum();
}

void PXIPixel::setToMaximum() {
    for (PXISample& sample : m_samples)
        sample.setToMaximum();
}

void PXIPixel::setAllValues(double value) {
    for (PXISample& sample : m_samples)
        sample.setValueFromDouble(value);
}

bool PXIPixel::isMinimum() const {
    return std::all_of(m_samples.begin(), m_samples.end(),
                       [](const PXISample& sample) { return sample.isMinimum(); });
}

bool PXIPixel::isMaximum() const {
    return std::all_of(m_samples.begin(), m_samples.end(),
                       [](const PXISample& sample) { return sample.isMaximum(); });
}

int PXIPixel::bandIndexes(std::vector<std::uint16_t>& indexes) const {
    // statusOfVoid turns a failed resize into a nonzero status, which is returned before any band
    // index is written.
    if (const int status = statusOfVoid([&] { indexes.resize(m_samples.size()); }))
        return status;
    for (std::size_t i = 0; i < m_samples.size(); ++i)
        indexes[i] = m_samples[i].bandIndex();
    return Status::Ok;
}

namespace {

int firstTypeDifference(const PXIPixel& a, const PXIPixel& b, std::size_t bands) {
    // Callers pass a count that both pixels have, so sample(i) stays in range.
    for (std::size_t i = 0; i < bands; ++i) {
        if (a.sample(i).sampleType() != b.sample(i).sampleType())
            return Status::SampleTypesDiffer;
    }
    return Status::Ok;
}

} // namespace

int PXIPixel::checkCompatible(const PXIPixel& other, bool compareSchemes) const {
    if (numBands() != other.numBands())
        return Status::BandCountsDiffer;
    if (compareSchemes && m_scheme != other.m_scheme)
        return Status::ColorSchemesDiffer;
    // The band counts were checked equal above, so numBands() is in range for both pixels.
    return firstTypeDifference(*this, other, numBands());
}

int PXIPixel::checkCompatibleIgnoringAlpha(const PXIPixel& other) const {
    if (numBandsWithoutAlpha() != other.numBandsWithoutAlpha())
        return Status::BandCountsDiffer;
    if (baseColorScheme() != other.baseColorScheme())
        return Status::ColorSchemesDiffer;
    // Compares the first numBandsWithoutAlpha bands of each pixel, which again takes alpha to be
    // the last band.
    return firstTypeDifference(*this, other, numBandsWithoutAlpha());
}

int checkBandSelection(const PXIPixel& requested, const PXIPixel& source) {
    for (std::size_t i = 0; i < requested.numBands(); ++i) {
        const PXISample& wanted = requested.sample(i);
        // The requested sample's bandIndex() is used as a position in `source`, not matched
        // against the source bands' own bandIndex fields; an empty request passes with Ok.
        if (wanted.bandIndex() >= source.numBands())
            return Status::BandCountsDiffer;
        if (source.sample(wanted.bandIndex()).sampleType() != wanted.sampleType())
            return Status::SampleTypesDiffer;
    }
    return Status::Ok;
}

} // namespace Parvix
