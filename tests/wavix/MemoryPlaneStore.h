#pragma once

#include "core/PXStatus.h"
#include "testenc/BitplaneEncoder.h"
#include "testenc/Wavelet53.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3SubblockGeometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace Parvix::test {

// The coded planes of one image held in memory, per (subband, subblock, band), made by the test
// encoder from the image's subband coefficients. A subblock the `visible` test turns down has no
// records, as a store that was only partly filled would leave it.
class MemoryPlaneStore {
public:
    // components[b] holds band b's subbands as testenc::forward53 lays them out; each subblock is
    // coded over the region the decoder will read of it (all of it unless the image is cropped).
    MemoryPlaneStore(const WX3ImageInfo& info,
                     const std::vector<std::vector<testenc::Plane>>& components,
                     testenc::PlanePolicy policy)
        : m_info(info) {
        const std::uint32_t size = info.subblockSize;
        for (std::uint8_t s = 0; s < info.subbandCount(); ++s) {
            const WX3Subband& band = info.subbands()[s];
            for (std::uint32_t row = 0; row < band.rows; ++row)
                for (std::uint32_t column = 0; column < band.columns; ++column) {
                    const std::uint32_t index = info.subblockIndex(s, row, column);
                    WX3SubblockGeometry geometry;
                    geometry.init(info, s, index, 1);
                    const testenc::Region region{geometry.x0, geometry.x1, geometry.y0,
                                                 geometry.y1};
                    for (std::uint16_t b = 0; b < components.size(); ++b) {
                        const testenc::Plane& plane = components[b][s];
                        std::vector<std::int32_t> values(std::size_t(geometry.width) *
                                                         geometry.height);
                        for (std::uint32_t y = 0; y < geometry.height; ++y)
                            for (std::uint32_t x = 0; x < geometry.width; ++x)
                                values[std::size_t(y) * geometry.width + x] =
                                    plane.at(column * size + x, row * size + y);
                        m_coded[{s, index, b}] = testenc::encodeBitplanes(
                            values, geometry.width, geometry.height, s, region, 31, policy);
                    }
                }
        }
    }

    const WX3ImageInfo& imageInfo() const { return m_info; }

    std::function<bool(std::uint8_t subband, std::uint32_t subblock)> visible;
    // Subblocks read, counted per (subband, subblock).
    std::map<std::pair<std::uint8_t, std::uint32_t>, int> reads;

    std::unique_ptr<WX3PlaneStoreClient> client();

    // Fills 32 records per selected band from the coded planes (borrowing their bytes).
    int fill(std::uint8_t subband, std::uint32_t subblock, const PXBitSet& bands,
             std::span<WX3PlaneRecord> records) {
        ++reads[{subband, subblock}];
        if (records.size() < std::size_t(bands.setCount()) * 32)
            return Status::WX3NotFound;
        if (visible && !visible(subband, subblock))
            return Status::Ok;
        std::size_t row = 0;
        for (std::uint16_t b = 0; b < bands.count(); ++b) {
            if (!bands.isSet(b))
                continue;
            const auto found = m_coded.find({subband, subblock, b});
            if (found != m_coded.end()) {
                for (std::size_t j = 0; j < 32; ++j) {
                    const testenc::CodedPlane& plane = found->second.planes[j];
                    if (plane.present)
                        records[row * 32 + j].set(plane.data.data(),
                                                  std::uint32_t(plane.data.size()),
                                                  plane.distortion, plane.raw);
                }
            }
            ++row;
        }
        return Status::Ok;
    }

private:
    WX3ImageInfo m_info;
    std::map<std::tuple<std::uint8_t, std::uint32_t, std::uint16_t>, testenc::CodedBand> m_coded;
};

class MemoryPlaneStoreClient : public WX3PlaneStoreClient {
public:
    explicit MemoryPlaneStoreClient(MemoryPlaneStore& store)
        : WX3PlaneStoreClient(store.imageInfo().bandCount, nullptr), m_store(store) {}

    bool hasData(std::uint8_t subband, std::uint32_t first, std::uint32_t last) override {
        for (std::uint32_t b = first; b <= last; ++b)
            if (!m_store.visible || m_store.visible(subband, b))
                return true;
        return false;
    }

    // Answers true once after markChanged.
    bool hasChanged() override { return std::exchange(m_changed, false); }
    void markChanged() { m_changed = true; }

protected:
    int readStoredRecords(std::uint8_t subband, std::uint32_t subblock,
                          std::span<WX3PlaneRecord> records) override {
        return m_store.fill(subband, subblock, bandSelection(), records);
    }

private:
    MemoryPlaneStore& m_store;
    bool m_changed = false;
};

inline std::unique_ptr<WX3PlaneStoreClient> MemoryPlaneStore::client() {
    return std::make_unique<MemoryPlaneStoreClient>(*this);
}

} // namespace Parvix::test
