#pragma once

#include "wavix/wavelet/BandLineSource.h"
#include "wavix/wx3/WX3ColorTransformSupport.h"
#include "wavix/wx3/WX3PlaneRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIInterruptDelegate;
class WX3ImageInfo;
class WX3PlaneStoreClient;

// The band lines of one scene, decoded from the plane store as the synthesis reaches them. Each
// band keeps one subblock row of the columns last asked for, so a subblock is decoded once while
// the lines move down through it; colour images get their colour transform undone on the cached
// coefficients, before any synthesis.
class DecodeBase : public BandLineSource {
public:
    // info and client outlive this object; interrupt may be null. The client's band selection is
    // the set of components decoded, in increasing band order. PXUtilException(Status::WX3NoMemory)
    // when the per-band caches cannot be had.
    DecodeBase(const WX3ImageInfo& info, WX3PlaneStoreClient& client,
               PXIInterruptDelegate* interrupt);
    ~DecodeBase() override;
    DecodeBase(const DecodeBase&) = delete;
    DecodeBase& operator=(const DecodeBase&) = delete;

    // 2009 for a line or column outside the band; a failed read, decode or an interrupt answers
    // its status and leaves the band to be refilled by the next call.
    [[nodiscard]] int bandLines(int band, std::int64_t line, std::int64_t firstColumn,
                                std::int64_t lastColumn, const std::int32_t** pointers) override;
    // Frees every band's cached span.
    void clearCaches();
    int subblockSize() const { return m_subblockSize; }
    // How often the band's cache was (re)filled, for callers watching the cache at work.
    std::uint64_t refills(int band) const;

private:
    struct BandCache {
        bool valid = false;
        std::uint32_t row = 0;
        std::uint32_t firstColumn = 0;
        std::uint32_t columns = 0;
        std::size_t stride = 0;                         // samples per cached line
        std::size_t lines = 0;                          // cached lines
        std::vector<std::vector<std::int32_t>> buffers; // one per component
        std::uint64_t refills = 0;
    };

    [[nodiscard]] int refill(std::uint8_t band, BandCache& cache, std::uint32_t row,
                             std::uint32_t firstColumn, std::uint32_t columns);
    [[nodiscard]] int decodeSubblock(std::uint8_t band, BandCache& cache, std::uint32_t index,
                                     std::size_t columnOffset);

    const WX3ImageInfo& m_info;
    WX3PlaneStoreClient& m_client;
    PXIInterruptDelegate* m_interrupt;
    int m_subblockSize;
    std::uint16_t m_components;
    std::unique_ptr<WX3ColorTransformSupport::Transformer> m_transformer;
    std::vector<BandCache> m_caches;
    std::vector<WX3PlaneRecord> m_records;
    std::vector<std::int32_t*> m_outputs;
};

} // namespace Parvix
