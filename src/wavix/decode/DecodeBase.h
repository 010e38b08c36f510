#pragma once

#include "wavix/wavelet/BandLineSource.h"
#include "wavix/wx3/WX3ColorTransformSupport.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3SharedSubblocks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIInterruptDelegate;
class WX3ImageInfo;
class WX3PlaneStoreClient;
struct WX3SubblockGeometry;

// The band lines of one scene, decoded from the plane store as the synthesis reaches them. Each
// band keeps one subblock row of the columns last asked for, so a subblock is decoded once while
// the lines move down through it; colour images get their colour transform undone on the cached
// coefficients, before any synthesis. Where the client offers them, decoded subblocks are shared
// with the other decoders of the image that read at the same time.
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
    // Frees every band's cached span, and lets go of the subblocks shared with other decoders.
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
        // Instead of the buffers: a large subblock shared with the other scenes, component
        // after component.
        WX3SharedSubblocks::Coefficients large;
        std::uint64_t refills = 0;
    };

    [[nodiscard]] int refill(std::uint8_t band, BandCache& cache, std::uint32_t row,
                             std::uint32_t firstColumn, std::uint32_t columns);
    // Points the cache at one subblock larger than a scene, decoded and transformed once for
    // all the scenes that read it; false when it must be refilled as any other.
    [[nodiscard]] bool refillLarge(std::uint8_t band, BandCache& cache, std::uint32_t row,
                                   std::uint32_t column, int& status);
    // Puts the subblock's coefficients in the cache at the column offset: decoded here, or taken
    // from the shared subblocks. Without wait, a subblock another decoder is decoding is left
    // for later and `deferred` set.
    [[nodiscard]] int placeSubblock(std::uint8_t band, BandCache& cache, std::uint32_t index,
                                    std::size_t columnOffset, bool wait, bool& deferred);
    [[nodiscard]] int placeSharedSubblock(std::uint8_t band, BandCache& cache, std::uint32_t index,
                                          std::size_t columnOffset, bool wait, bool& deferred);
    // Component c's sample (x, y) goes to outputs[c][columnOffset + y * stride + x].
    [[nodiscard]] int decodeSubblock(const WX3SubblockGeometry& geometry,
                                     std::int32_t* const* outputs, std::size_t columnOffset,
                                     std::size_t stride);

    const WX3ImageInfo& m_info;
    WX3PlaneStoreClient& m_client;
    PXIInterruptDelegate* m_interrupt;
    int m_subblockSize;
    std::uint16_t m_components;
    std::unique_ptr<WX3ColorTransformSupport::Transformer> m_transformer;
    std::vector<BandCache> m_caches;
    std::vector<WX3PlaneRecord> m_records;
    std::vector<std::int32_t*> m_outputs;
    std::shared_ptr<WX3SharedSubblocks> m_shared; // null when the client offers none
    std::uint64_t m_sharedBands = 0;              // the selection, as the shared keys hold it
    WX3SharedSubblocks::Lease m_lease;            // held from the first refill to clearCaches
    std::shared_ptr<WX3SharedSubblocks> m_large;  // null when the client offers none
    WX3SharedSubblocks::Lease m_largeLease;
    std::vector<std::uint32_t> m_deferred; // columns of a refill left for later
};

} // namespace Parvix
