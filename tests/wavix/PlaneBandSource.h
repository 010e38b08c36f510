#pragma once

#include "core/PXStatus.h"
#include "testenc/Wavelet53.h"
#include "wavix/wavelet/BandLineSource.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Parvix::test {

// Band lines out of whole subband planes (one set per component). Every answer overwrites the
// previous one's buffer, so a caller that keeps a pointer past the next call reads wrong data.
// Counts the reads of every (band, line) and can fail one band with a status.
class PlaneBandSource : public BandLineSource {
public:
    explicit PlaneBandSource(std::vector<std::vector<testenc::Plane>> components)
        : m_components(std::move(components)), m_scratch(m_components.size()) {}

    int bandLines(int band, std::int64_t line, std::int64_t first, std::int64_t last,
                  const std::int32_t** pointers) override {
        if (m_failBand && *m_failBand == band)
            return m_failStatus;
        if (band < 0 || std::size_t(band) >= m_components.front().size())
            return Status::Ok;
        const testenc::Plane& shape = m_components.front()[std::size_t(band)];
        if (line < 0 || line >= shape.height || first < 0 || last < first || last >= shape.width) {
            ++outOfRange;
            return Status::WX3NotFound;
        }
        ++reads[{band, line}];
        for (std::size_t c = 0; c < m_components.size(); ++c) {
            const testenc::Plane& plane = m_components[c][std::size_t(band)];
            std::vector<std::int32_t>& scratch = m_scratch[c];
            scratch.assign(scratch.size(), 0x5A5A5A5A);
            scratch.resize(std::max<std::size_t>(scratch.size(), plane.width));
            for (std::int64_t x = first; x <= last; ++x)
                scratch[std::size_t(x - first)] = plane.at(std::uint32_t(x), std::uint32_t(line));
            pointers[c] = scratch.data();
        }
        return Status::Ok;
    }

    void failBand(int band, int status) {
        m_failBand = band;
        m_failStatus = status;
    }

    std::map<std::pair<int, std::int64_t>, int> reads;
    int outOfRange = 0;

private:
    std::vector<std::vector<testenc::Plane>> m_components;
    std::vector<std::vector<std::int32_t>> m_scratch;
    std::optional<int> m_failBand;
    int m_failStatus = 0;
};

} // namespace Parvix::test
