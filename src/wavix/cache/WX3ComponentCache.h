#pragma once

#include "wavix/cache/PXDataCache.h"
#include "wavix/wx3/WX3ComponentData.h"
#include "wavix/wx3/WX3PlaneDesc.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Parvix {

// Components as cache keys: subband in bits 56-63, subblock in 24-55, band in 8-23.
struct WX3ComponentKeyOps {
    static std::uint64_t hash(const WX3ComponentDesc& key) {
        return (std::uint64_t(key.subband) << 56) | (std::uint64_t(key.subblock) << 24) |
               (std::uint64_t(key.band) << 8);
    }
    static WX3ComponentDesc unset() { return {}; }
    static bool matches(const WX3ComponentDesc& wanted, const WX3ComponentDesc& stored) {
        return wanted.matches(stored);
    }
};

// What a streaming client knows of one component: nothing yet (it is requested), that the server
// has nothing for it (never requested again), or the planes that have arrived.
class WX3ComponentDatum {
public:
    WX3ComponentDatum() = default;
    explicit WX3ComponentDatum(std::unique_ptr<WX3ComponentData> component)
        : m_component(std::move(component)) {}
    static WX3ComponentDatum knownEmpty() {
        WX3ComponentDatum datum;
        datum.m_empty = true;
        return datum;
    }

    bool isUnknown() const { return !m_empty && !m_component; }
    bool isKnownEmpty() const { return m_empty; }
    WX3ComponentData* component() const { return m_component.get(); }

private:
    std::unique_ptr<WX3ComponentData> m_component;
    bool m_empty = false;
};

using WX3ComponentCache = PXDataCache<WX3ComponentDesc, WX3ComponentKeyOps, WX3ComponentDatum,
                                      std::uint32_t, std::uint8_t>;

} // namespace Parvix
