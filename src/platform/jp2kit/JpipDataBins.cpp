#include "platform/jp2kit/JpipDataBins.h"

#include <algorithm>

namespace Parvix::jp2kit {

const JpipBin* JpipBinSnapshot::find(int klass, std::uint64_t id) const {
    const auto it = bins.find({klass, id});
    return it == bins.end() ? nullptr : &it->second;
}

int JpipDataBinCache::storedClass(int klass) {
    return klass == JpipClass::ExtendedPrecinct ? JpipClass::Precinct
           : klass == JpipClass::ExtendedTile   ? JpipClass::Tile
                                                : klass;
}

void JpipDataBinCache::merge(Bin& bin, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint64_t have = bin.start.size();
    if (offset <= have) {
        const std::uint64_t skip = have - offset;
        if (skip < bytes.size())
            bin.start.insert(bin.start.end(), bytes.begin() + std::ptrdiff_t(skip), bytes.end());
    } else if (!bytes.empty()) {
        auto& kept = bin.later[offset];
        if (kept.size() < bytes.size())
            kept.assign(bytes.begin(), bytes.end());
    }
    // Pieces that now touch the known start join it.
    while (!bin.later.empty() && bin.later.begin()->first <= bin.start.size()) {
        const auto first = bin.later.begin();
        const std::uint64_t skip = bin.start.size() - first->first;
        if (skip < first->second.size())
            bin.start.insert(bin.start.end(), first->second.begin() + std::ptrdiff_t(skip),
                             first->second.end());
        bin.later.erase(first);
    }
}

bool JpipDataBinCache::binData(const JpipBinPiece& piece, std::span<const std::uint8_t> bytes) {
    // Only codestream 0 is shown.
    if (piece.codestream != 0)
        return true;
    const int klass = storedClass(piece.klass);
    const std::lock_guard lock(m_mutex);
    // Metadata-bins other than 0 hold what its placeholders stand for.
    if (klass == JpipClass::MainHeader && piece.id != 0)
        return true;
    if ((klass == JpipClass::TileHeader || klass == JpipClass::Tile) && m_tileLimit &&
        piece.id >= *m_tileLimit)
        return true;
    if (klass == JpipClass::Precinct && m_precinctLimit && piece.id >= *m_precinctLimit)
        return true;
    if (std::int64_t(bytes.size()) > kMaxBytes - m_bytes)
        return false;
    m_bytes += std::int64_t(bytes.size());
    Bin& bin = m_bins[{klass, piece.id}];
    merge(bin, piece.offset, bytes);
    if (piece.completesBin)
        bin.length = piece.offset + bytes.size();
    return true;
}

void JpipDataBinCache::setIdLimits(std::uint64_t tiles, std::uint64_t precincts) {
    const std::lock_guard lock(m_mutex);
    m_tileLimit = tiles;
    m_precinctLimit = precincts;
}

std::int64_t JpipDataBinCache::bytesReceived() const {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::pair<std::int64_t, bool> JpipDataBinCache::binState(int klass, std::uint64_t id) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_bins.find({storedClass(klass), id});
    if (it == m_bins.end())
        return {0, false};
    return {std::int64_t(it->second.start.size()), it->second.complete()};
}

void JpipDataBinCache::copyBin(const Bin& bin, JpipBin& to) {
    const std::size_t length =
        bin.length ? std::size_t(std::min<std::uint64_t>(*bin.length, bin.start.size()))
                   : bin.start.size();
    to.bytes.assign(bin.start.begin(), bin.start.begin() + std::ptrdiff_t(length));
    to.complete = bin.complete();
}

JpipBinSnapshot JpipDataBinCache::snapshot() const {
    JpipBinSnapshot copy;
    const std::lock_guard lock(m_mutex);
    for (const auto& [key, bin] : m_bins)
        copyBin(bin, copy.bins[key]);
    return copy;
}

JpipBinSnapshot JpipDataBinCache::snapshot(int klass) const {
    JpipBinSnapshot copy;
    const int stored = storedClass(klass);
    const std::lock_guard lock(m_mutex);
    for (auto it = m_bins.lower_bound({stored, 0}); it != m_bins.end() && it->first.first == stored;
         ++it)
        copyBin(it->second, copy.bins[it->first]);
    return copy;
}

} // namespace Parvix::jp2kit
