/*
 * Decodes the subblocks of wavelet subbands into one strip cache per subband and hands out, per
 * selected component, pointers into a requested line segment. bandLines decides whether the cached
 * strip (one subblock row over a run of subblock columns) still covers the request, and if not,
 * refill rebuilds it. Each subblock is placed by placeSubblock, which reads its records through
 * the plane-store client and runs the bit-plane decoder. When the client offers shared stores,
 * decoders claim, publish or copy whole subblocks so that each is decoded once, and a single
 * oversized subblock may be served whole from the large store. The colour transform runs after the
 * subblocks are placed, over the finished strip.
 */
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

namespace {

// Samples along a side of a subblock that a scene's decode may read all of: a subblock larger
// than this serves several scenes.
constexpr std::uint64_t kSceneReach = 512;

// The selected bands as one bit each; false when a band lies beyond what a key can hold.
bool sharedBandMask(const PXBitSet& selection, std::uint64_t& mask) {
    // Example: selected bands 0, 2 and 5 give the mask 0b100101 (37); the mask becomes part of
    // each shared key, so decoders with different selections never exchange subblocks.
    mask = 0;
    for (std::uint16_t band = 0; band < selection.count(); ++band) {
        if (!selection.isSet(band))
            continue;
        if (band >= 64)
            return false;
        mask |= std::uint64_t{1} << band;
    }
    return true;
}

// A subblock decoded compactly (component after component, width x height each) into place.
void copyCompactSubblock(const std::vector<std::int32_t>& compact,
                         const WX3SubblockGeometry& geometry, std::int32_t* const* outputs,
                         std::size_t columnOffset, std::size_t stride) {
    // Compact data holds component c at offset c * width * height; each of its rows goes to row y
    // of output c at columnOffset + y * stride.
    const std::size_t width = geometry.width;
    const std::size_t area = width * geometry.height;
    for (std::uint16_t c = 0; c < geometry.bandCount; ++c) {
        const std::int32_t* from = compact.data() + std::size_t(c) * area;
        for (std::uint32_t y = 0; y < geometry.height; ++y)
            std::copy_n(from + std::size_t(y) * width, width,
                        outputs[c] + columnOffset + std::size_t(y) * stride);
    }
}

} // namespace

// One strip cache per subband and one output pointer per selected component; running out of memory
// here throws with Status::WX3NoMemory.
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
    // Sharing is used only when the selection fits the 64-bit key mask; otherwise both stores stay
    // unset, and every subblock is decoded by this decoder alone.
    if (sharedBandMask(client.bandSelection(), m_sharedBands)) {
        m_shared = client.sharedSubblocks();
        m_large = client.largeSubblocks();
    }
}

DecodeBase::~DecodeBase() = default;

// Frees every strip and drops both leases, but keeps the refill counters; the next bandLines for
// any subband refills.
void DecodeBase::clearCaches() {
    for (BandCache& cache : m_caches) {
        cache.valid = false;
        cache.columns = 0;
        cache.stride = 0;
        cache.buffers.clear();
        cache.buffers.shrink_to_fit();
        cache.large.reset();
    }
    m_lease = WX3SharedSubblocks::Lease();
    m_largeLease = WX3SharedSubblocks::Lease();
}

// How many times the subband's strip has been rebuilt, as a measure of cache misses; 0 for an
// index out of range.
std::uint64_t DecodeBase::refills(int band) const {
    if (band < 0 || std::size_t(band) >= m_caches.size())
        return 0;
    return m_caches[std::size_t(band)].refills;
}

// The pointers stay valid only until the next call that refills the same subband.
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
    // A strip that is valid for the same row and first column and holds at least as many columns
    // is reused as it stands.
    if (!cache.valid || cache.row != row || cache.firstColumn != first || cache.columns < columns) {
        if (const int status = refill(std::uint8_t(band), cache, row, first, columns))
            return status;
    }
    // In the example, the offset is 2 * stride + 6: two lines into the subblock row, six samples
    // into its first column.
    const std::size_t offset = std::size_t(line - std::int64_t(row) * size) * cache.stride +
                               std::size_t(firstColumn - std::int64_t(first) * size);
    // A large subblock stores its components one after another, each lines x stride samples;
    // ordinary strips keep one buffer per component.
    for (std::uint16_t c = 0; c < m_components; ++c)
        pointers[c] = cache.large ? cache.large->data() + c * cache.lines * cache.stride + offset
                                  : cache.buffers[c].data() + offset;
    return Status::Ok;
}

int DecodeBase::refill(std::uint8_t band, BandCache& cache, std::uint32_t row,
                       std::uint32_t firstColumn, std::uint32_t columns) {
    // The strip stays invalid until every step below succeeds, so a failed refill is never
    // mistaken for a usable one.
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
    cache.large.reset();
    // Only a request within one subblock column whose subblock spans more than a scene's reach
    // tries the large store. When refillLarge declines and reports no error, the ordinary strip is
    // built instead.
    if (m_large && columns == 1 && (lines > kSceneReach || width > kSceneReach)) {
        int status = Status::Ok;
        if (refillLarge(band, cache, row, firstColumn, status) || status != Status::Ok)
            return status;
    }
    // Buffers are reallocated only when the strip's shape changes; otherwise they are reused and
    // merely cleared. The fields are zeroed before the allocation, so a failure leaves no stale
    // shape behind.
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
    // The shared lease is taken on first use and kept until clearCaches.
    if (m_shared && !m_lease.get()) {
        if (const int status = statusOfVoid([&] { m_lease = WX3SharedSubblocks::Lease(m_shared); },
                                            Status::WX3NoMemory))
            return status;
    }
    if (const int status = statusOfVoid(
            [&] {
                m_deferred.clear();
                m_deferred.reserve(columns);
            },
            Status::WX3NoMemory))
        return status;
    int failure = Status::Ok;
    // Subblocks another decoder is decoding are taken last, when it has most likely finished:
    // decoders that reach one subblock row at once share its decoding out between them.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass visits every column and defers the busy ones; the second visits only
        // those deferred, waiting for each one.
        const bool wait = pass == 1;
        const std::uint32_t count = wait ? std::uint32_t(m_deferred.size()) : columns;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t k = wait ? m_deferred[i] : i;
            const std::uint32_t column = firstColumn + k;
            // Columns past the subband's last subblock end the pass, since later entries lie
            // further right. The deferred list was filled in increasing order, so the second pass
            // stops in the same way.
            if (column >= subband.columns || row >= subband.rows)
                break;
            bool deferred = false;
            if (const int status = placeSubblock(
                    band, cache, m_info.subblockIndex(band, row, column), k * size, wait, deferred))
                failure = status;
            if (deferred)
                m_deferred.push_back(k);
            // Asked after every subblock, so a long refill of a wide scene can be stopped; the
            // remaining subblocks are still visited, as an interrupted read is not a broken one.
            if (m_interrupt) {
                if (const int status = m_interrupt->interruptStatus())
                    failure = status;
            }
        }
    }
    // Every subblock was visited, but the last error reported, whether a decode failure or an
    // interruption, fails the refill, and the strip stays invalid.
    if (failure != Status::Ok)
        return failure;
    // The transform takes exactly the first three component buffers and works over each one whole,
    // padding included.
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

// True when the strip now points at the whole subblock's shared coefficients. False with status Ok
// means the caller should build an ordinary strip: the claim was not granted, or the stored data
// has the wrong size.
bool DecodeBase::refillLarge(std::uint8_t band, BandCache& cache, std::uint32_t row,
                             std::uint32_t column, int& status) {
    const std::uint32_t index = m_info.subblockIndex(band, row, column);
    const WX3SharedSubblocks::Key key{band, index, m_sharedBands};
    bool claimed = false;
    WX3SharedSubblocks::Coefficients found;
    WX3SubblockGeometry geometry;
    status = statusOf(
        [&] {
            if (!m_largeLease.get())
                m_largeLease = WX3SharedSubblocks::Lease(m_large);
            WX3SharedSubblocks& large = *m_largeLease.get();
            geometry.init(m_info, band, index, m_components);
            const std::size_t area = std::size_t(geometry.width) * geometry.height;
            // The call waits: a subblock that another decoder is decoding is awaited rather than
            // deferred.
            const WX3SharedSubblocks::Claim claim = large.find(key, found, true);
            claimed = claim == WX3SharedSubblocks::Claim::Mine;
            // Coefficients in the large store are already colour-transformed, unlike those the
            // ordinary shared store holds. That is why bandLines applies no transform to them.
            if (claim == WX3SharedSubblocks::Claim::Ready && found->size() == area * m_components)
                return Status::Ok;
            // A wrongly sized result is dropped, and the subblock is then decoded here only if
            // this decoder holds the claim.
            found.reset();
            if (!claimed)
                return Status::Ok;
            // The decode writes every sample of the subblock.
            std::vector<std::int32_t> compact = large.buffer(area * m_components);
            std::vector<std::int32_t*> places(m_components);
            for (std::uint16_t c = 0; c < m_components; ++c)
                places[c] = compact.data() + c * area;
            if (const int decoded = decodeSubblock(geometry, places.data(), 0, geometry.width))
                return decoded;
            if (m_transformer) {
                std::int32_t* const bands[3] = {places[0], places[1], places[2]};
                m_transformer->transform(bands, std::int64_t(area));
            }
            // publish answers the stored coefficients, which the strip then keeps alive through
            // cache.large.
            found = large.publish(key, std::move(compact));
            claimed = false;
            return Status::Ok;
        },
        Status::WX3NoMemory);
    // A claim left by a failed decode or an exception is abandoned, so that waiting decoders are
    // released.
    if (claimed)
        m_largeLease.get()->abandon(key);
    if (status == Status::NoMemory)
        status = Status::WX3NoMemory;
    if (status != Status::Ok || !found)
        return false;
    cache.large = std::move(found);
    cache.buffers.clear();
    cache.columns = 1;
    cache.stride = geometry.width;
    cache.lines = geometry.height;
    cache.row = row;
    cache.firstColumn = column;
    cache.valid = true;
    return true;
}

// Without a shared lease, the subblock is decoded straight into the strip at its column offset.
int DecodeBase::placeSubblock(std::uint8_t band, BandCache& cache, std::uint32_t index,
                              std::size_t columnOffset, bool wait, bool& deferred) {
    deferred = false;
    if (m_lease.get() != nullptr)
        return placeSharedSubblock(band, cache, index, columnOffset, wait, deferred);
    const int status = statusOf(
        [&] {
            WX3SubblockGeometry geometry;
            geometry.init(m_info, band, index, m_components);
            for (std::uint16_t c = 0; c < m_components; ++c)
                m_outputs[c] = cache.buffers[c].data();
            return decodeSubblock(geometry, m_outputs.data(), columnOffset, cache.stride);
        },
        Status::WX3NoMemory);
    // The bit-plane decoder reports exhausted memory with the engine's general code.
    return status == Status::NoMemory ? Status::WX3NoMemory : status;
}

// The four claim outcomes are handled in turn. Busy defers the subblock and Alone decodes it
// privately. When another decoder has already published it, the stored copy is used; Mine decodes,
// places and publishes it.
int DecodeBase::placeSharedSubblock(std::uint8_t band, BandCache& cache, std::uint32_t index,
                                    std::size_t columnOffset, bool wait, bool& deferred) {
    WX3SharedSubblocks& shared = *m_lease.get();
    const WX3SharedSubblocks::Key key{band, index, m_sharedBands};
    // A claim not published by the time this returns is given up, so that no other decoder
    // waits for it in vain.
    bool claimed = false;
    const int status = statusOf(
        [&] {
            WX3SharedSubblocks::Coefficients found;
            const WX3SharedSubblocks::Claim claim = shared.find(key, found, wait);
            // Busy reaches here only when this call does not wait, so it arises in the first pass
            // of refill.
            if (claim == WX3SharedSubblocks::Claim::Busy) {
                deferred = true;
                return Status::Ok;
            }
            claimed = claim == WX3SharedSubblocks::Claim::Mine;
            WX3SubblockGeometry geometry;
            geometry.init(m_info, band, index, m_components);
            for (std::uint16_t c = 0; c < m_components; ++c)
                m_outputs[c] = cache.buffers[c].data();
            // Alone means the subblock is not to be shared, so it is decoded directly into the
            // strip without a compact copy.
            if (claim == WX3SharedSubblocks::Claim::Alone)
                return decodeSubblock(geometry, m_outputs.data(), columnOffset, cache.stride);
            const std::size_t area = std::size_t(geometry.width) * geometry.height;
            if (!claimed) {
                // Decoders of one store see one image, so this always holds; were it not to,
                // the subblock is decoded here rather than copied out of bounds.
                if (found->size() != area * m_components)
                    return decodeSubblock(geometry, m_outputs.data(), columnOffset, cache.stride);
                copyCompactSubblock(*found, geometry, m_outputs.data(), columnOffset, cache.stride);
                return Status::Ok;
            }
            // Published subblocks are compact and colour-untransformed, since the transform later
            // runs over each decoder's own strip.
            std::vector<std::int32_t> compact = shared.buffer(area * m_components);
            std::vector<std::int32_t*> places(m_components);
            for (std::uint16_t c = 0; c < m_components; ++c)
                places[c] = compact.data() + c * area;
            if (const int decoded = decodeSubblock(geometry, places.data(), 0, geometry.width))
                return decoded;
            copyCompactSubblock(compact, geometry, m_outputs.data(), columnOffset, cache.stride);
            shared.publish(key, std::move(compact));
            claimed = false;
            return Status::Ok;
        },
        Status::WX3NoMemory);
    if (claimed)
        shared.abandon(key);
    return status == Status::NoMemory ? Status::WX3NoMemory : status;
}

// The records are read for the subblock as a whole, so their count bounds how much of it can be
// decoded. The decoder writes each component at outputs[c] + columnOffset, one row per stride.
int DecodeBase::decodeSubblock(const WX3SubblockGeometry& geometry, std::int32_t* const* outputs,
                               std::size_t columnOffset, std::size_t stride) {
    m_records.clear();
    // Room for 32 records per component, cleared first so that no records from the previous
    // subblock remain.
    m_records.resize(std::size_t(m_components) * 32);
    if (const int status =
            m_client.readRecords(geometry.subband, geometry.subblock, m_records, true))
        return status;
    WX3BitplaneDecoder decoder;
    decoder.init(geometry);
    decodeWX3Subblock(decoder, m_records.data(), outputs, columnOffset, stride, true);
    decoder.release();
    return Status::Ok;
}

} // namespace Parvix
