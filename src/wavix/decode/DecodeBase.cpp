#include "wavix/decode/DecodeBase.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/stage/PXIDelegates.h"
#include "wavix/wx3/WX3BitplaneDecoder.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3SubblockGeometry.h"

#include <algorithm>

namespace Parvix {

DecodeBase::DecodeBase(const WX3ImageInfo& info, WX3PlaneStoreClient& client,
                       PXIInterruptDelegate* interrupt)
    : m_info(info), m_client(client), m_interrupt(interrupt), m_subblockSize(info.subblockSize),
      m_components(client.bandSelection().setCount()) {
    throwingNoMemory(
        [&] {
            m_caches.resize(info.subbandCount());
            m_outputs.resize(m_components);
        },
        Status::WX3NoMemory);
    m_transformer =
        WX3ColorTransformSupport::createTransformer(info, true, &client.bandSelection());
}

DecodeBase::~DecodeBase() = default;

void DecodeBase::clearCaches() {
    for (BandCache& cache : m_caches) {
        cache.valid = false;
        cache.columns = 0;
        cache.stride = 0;
        cache.buffers.clear();
        cache.buffers.shrink_to_fit();
    }
}

std::uint64_t DecodeBase::refills(int band) const {
    if (band < 0 || std::size_t(band) >= m_caches.size())
        return 0;
    return m_caches[std::size_t(band)].refills;
}

int DecodeBase::bandLines(int band, std::int64_t line, std::int64_t firstColumn,
                          std::int64_t lastColumn, const std::int32_t** pointers) {
    if (band < 0 || band >= int(m_info.subbandCount()))
        return Status::Ok;
    const WX3Subband& subband = m_info.subbands()[std::size_t(band)];
    if (line < 0 || line >= std::int64_t(subband.height) || firstColumn < 0 ||
        lastColumn < firstColumn || lastColumn >= std::int64_t(subband.width) ||
        m_subblockSize <= 0)
        return Status::WX3NotFound;
    const auto size = std::uint32_t(m_subblockSize);
    const auto row = std::uint32_t(line / size);
    const auto first = std::uint32_t(firstColumn / size);
    const auto columns = std::uint32_t(lastColumn / size) - first + 1;
    BandCache& cache = m_caches[std::size_t(band)];
    if (!cache.valid || cache.row != row || cache.firstColumn != first || cache.columns < columns) {
        if (const int status = refill(std::uint8_t(band), cache, row, first, columns))
            return status;
    }
    const std::size_t offset = std::size_t(line - std::int64_t(row) * size) * cache.stride +
                               std::size_t(firstColumn - std::int64_t(first) * size);
    for (std::uint16_t c = 0; c < m_components; ++c)
        pointers[c] = cache.buffers[c].data() + offset;
    return Status::Ok;
}

int DecodeBase::refill(std::uint8_t band, BandCache& cache, std::uint32_t row,
                       std::uint32_t firstColumn, std::uint32_t columns) {
    cache.valid = false;
    ++cache.refills;
    const auto size = std::size_t(m_subblockSize);
    const WX3Subband& subband = m_info.subbands()[band];
    // Only what lies in the subband is held: subblocks larger than a small image (the size is a
    // 16-bit field) would otherwise cost their whole square. The row and first column lie in the
    // subband (bandLines checks the line and columns asked for).
    const std::uint64_t lines =
        std::min<std::uint64_t>(size, std::uint64_t(subband.height) - std::uint64_t(row) * size);
    const std::uint64_t width =
        std::min<std::uint64_t>(std::uint64_t(size) * columns,
                                std::uint64_t(subband.width) - std::uint64_t(firstColumn) * size);
    if (cache.columns != columns || cache.stride != width || cache.lines != lines ||
        cache.buffers.size() != m_components) {
        cache.columns = 0;
        cache.stride = 0;
        cache.lines = 0;
        cache.buffers.clear();
        if (const int status = statusOfVoid(
                [&] {
                    cache.buffers.assign(m_components,
                                         std::vector<std::int32_t>(std::size_t(lines * width)));
                },
                Status::WX3NoMemory))
            return status;
        cache.columns = columns;
        cache.stride = std::size_t(width);
        cache.lines = std::size_t(lines);
    }
    // Whatever a subblock leaves unwritten (beyond a short last row or column) must not carry
    // old coefficients through the colour transform again and again.
    for (auto& buffer : cache.buffers)
        std::fill(buffer.begin(), buffer.end(), 0);
    int failure = Status::Ok;
    for (std::uint32_t k = 0; k < columns; ++k) {
        const std::uint32_t column = firstColumn + k;
        if (column >= subband.columns || row >= subband.rows)
            break;
        if (const int status =
                decodeSubblock(band, cache, m_info.subblockIndex(band, row, column), k * size))
            failure = status;
        // Asked after every subblock, so a long refill of a wide scene can be stopped; the
        // remaining subblocks are still visited, as an interrupted read is not a broken one.
        if (m_interrupt) {
            if (const int status = m_interrupt->interruptStatus())
                failure = status;
        }
    }
    if (failure != Status::Ok)
        return failure;
    if (m_transformer) {
        std::int32_t* const bands[3] = {cache.buffers[0].data(), cache.buffers[1].data(),
                                        cache.buffers[2].data()};
        m_transformer->transform(bands, std::int64_t(cache.buffers[0].size()));
    }
    cache.row = row;
    cache.firstColumn = firstColumn;
    cache.valid = true;
    return Status::Ok;
}

int DecodeBase::decodeSubblock(std::uint8_t band, BandCache& cache, std::uint32_t index,
                               std::size_t columnOffset) {
    const int status = statusOf(
        [&] {
            m_records.clear();
            m_records.resize(std::size_t(m_components) * 32);
            if (const int status = m_client.readRecords(band, index, m_records, true))
                return status;
            WX3SubblockGeometry geometry;
            geometry.init(m_info, band, index, m_components);
            for (std::uint16_t c = 0; c < m_components; ++c)
                m_outputs[c] = cache.buffers[c].data();
            WX3BitplaneDecoder decoder;
            decoder.init(geometry);
            decodeWX3Subblock(decoder, m_records.data(), m_outputs.data(), columnOffset,
                              cache.stride, true);
            decoder.release();
            return Status::Ok;
        },
        Status::WX3NoMemory);
    // The bit-plane decoder reports exhausted memory with the engine's general code.
    return status == Status::NoMemory ? Status::WX3NoMemory : status;
}

} // namespace Parvix
