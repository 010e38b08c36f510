/*
 * Keeps the JPIP data-bin cache. binData filters each piece a reply carries, charges its bytes
 * against a budget and hands it to merge, which checks it against everything the bin already
 * holds. Each bin keeps a contiguous known start plus out-of-order pieces keyed by offset, and
 * those pieces join the start once it reaches them. Every change bumps an addition count, so a
 * reader can tell that something new arrived. Snapshots copy the known starts under the mutex, so
 * a decoder can read them without holding the lock.
 */
#include "platform/jp2kit/JpipDataBins.h"

#include <algorithm>

namespace Parvix::jp2kit {

const JpipBin* JpipBinSnapshot::find(int klass, std::uint64_t id) const {
    const auto it = bins.find({klass, id});
    return it == bins.end() ? nullptr : &it->second;
}

// Extended precinct and tile classes share a bin with their plain class, so both forms of one id
// fill the same bin.
int JpipDataBinCache::storedClass(int klass) {
    return klass == JpipClass::ExtendedPrecinct ? JpipClass::Precinct
           : klass == JpipClass::ExtendedTile   ? JpipClass::Tile
                                                : klass;
}

namespace {

// Whether `bytes`, from `offset` of a bin, agree with `held`, from `at`, where the two overlap.
bool agrees(std::span<const std::uint8_t> bytes, std::uint64_t offset,
            std::span<const std::uint8_t> held, std::uint64_t at) {
    // Example: bytes at offset 10 of length 5 (10..15) and held at 12 of length 6 (12..18) overlap
    // at 12..15, so bytes[2..5] are compared with held[0..3].
    const std::uint64_t from = std::max(offset, at);
    const std::uint64_t to = std::min(offset + bytes.size(), at + held.size());
    return from >= to || std::equal(bytes.begin() + std::ptrdiff_t(from - offset),
                                    bytes.begin() + std::ptrdiff_t(to - offset),
                                    held.begin() + std::ptrdiff_t(from - at));
}

} // namespace

bool JpipDataBinCache::merge(Bin& bin, const JpipBinPiece& piece,
                             std::span<const std::uint8_t> bytes, bool& added) {
    added = false;
    const std::uint64_t offset = piece.offset;
    const std::uint64_t end = offset + bytes.size();
    // Once the length is known, a piece may not reach past it, and a completing piece must end
    // exactly at it.
    if (bin.length && (end > *bin.length || (piece.completesBin && end != *bin.length)))
        return false;
    // A piece that first declares the length is refused when bytes already known reach past its
    // end.
    if (piece.completesBin && !bin.length &&
        (bin.start.size() > end ||
         (!bin.later.empty() &&
          bin.later.rbegin()->first + bin.later.rbegin()->second.size() > end)))
        return false;
    if (!agrees(bytes, offset, bin.start, 0))
        return false;
    for (const auto& [at, kept] : bin.later)
        if (!agrees(bytes, offset, kept, at))
            return false;
    // Learning the length counts as an addition even when the piece brings no new bytes.
    if (piece.completesBin && !bin.length) {
        bin.length = end;
        added = true;
    }
    const std::uint64_t have = bin.start.size();
    if (offset <= have) {
        // Only the part past the known start is appended. For example, a start of 100 bytes and a
        // 40-byte piece at 80 gives skip 20, so 20 bytes are added and the start grows to 120.
        const std::uint64_t skip = have - offset;
        if (skip < bytes.size()) {
            bin.start.insert(bin.start.end(), bytes.begin() + std::ptrdiff_t(skip), bytes.end());
            added = true;
        }
    } else if (!bytes.empty()) {
        auto& kept = bin.later[offset];
        // A detached piece at an existing offset is replaced only by a longer one. The agreement
        // checks above make the shorter one a prefix of it.
        if (kept.size() < bytes.size()) {
            kept.assign(bytes.begin(), bytes.end());
            added = true;
        }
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
    return true;
}

// Returns false only for data past the byte budget or data that contradicts a bin. Pieces that are
// ignored return true.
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
    // The budget counts every byte received, repeats included, and the bytes are counted before
    // merge decides whether to keep them.
    if (std::int64_t(bytes.size()) > kMaxBytes - m_bytes)
        return false;
    m_bytes += std::int64_t(bytes.size());
    Bin& bin = m_bins[{klass, piece.id}];
    bool added = false;
    if (!merge(bin, piece, bytes, added))
        return false;
    if (added)
        ++m_additions;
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

std::uint64_t JpipDataBinCache::additions() const {
    const std::lock_guard lock(m_mutex);
    return m_additions;
}

std::pair<std::int64_t, bool> JpipDataBinCache::binState(int klass, std::uint64_t id) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_bins.find({storedClass(klass), id});
    if (it == m_bins.end())
        return {0, false};
    return {std::int64_t(it->second.start.size()), it->second.complete()};
}

bool JpipDataBinCache::holdsClass(int klass) const {
    const int stored = storedClass(klass);
    const std::lock_guard lock(m_mutex);
    const auto it = m_bins.lower_bound({stored, 0});
    return it != m_bins.end() && it->first.first == stored;
}

void JpipDataBinCache::copyBin(const Bin& bin, JpipBin& to) {
    // The snapshot gets the known start, cut to the declared length when there is one.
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
    // Bins are ordered by (class, id), so one class forms a single contiguous range that begins at
    // id 0.
    for (auto it = m_bins.lower_bound({stored, 0}); it != m_bins.end() && it->first.first == stored;
         ++it)
        copyBin(it->second, copy.bins[it->first]);
    return copy;
}

} // namespace Parvix::jp2kit
