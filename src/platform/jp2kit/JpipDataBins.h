#pragma once

#include "platform/jp2kit/JpipMessages.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Parvix::jp2kit {

// What is known of one data-bin at one moment: the bytes from its start that have arrived
// without a gap, and whether they are all of it.
struct JpipBin {
    std::vector<std::uint8_t> bytes;
    bool complete = false;
};

// A copy of every data-bin's known start, taken at once: what one codestream rebuild reads.
struct JpipBinSnapshot {
    // Keyed by the kit's class (extended classes folded into their plain ones) and in-class id.
    std::map<std::pair<int, std::uint64_t>, JpipBin> bins;
    const JpipBin* find(int klass, std::uint64_t id) const;
};

// The data-bins received for codestream 0, shared by the network thread that fills it and the
// threads that decode from it. Bins hold only bytes that arrived (pieces out of order wait
// beside the known start), so no wire offset or id sizes an allocation; the whole is capped.
// A data-bin's bytes never change: a piece that contradicts what its bin holds (other bytes
// where it overlaps them, bytes past the bin's known end, another end) is not of this image,
// and is refused.
class JpipDataBinCache : public JpipMessageSink {
public:
    static constexpr std::int64_t kMaxBytes = std::int64_t(1) << 30;

    // Refuses the bytes (and so ends the stream) once the cache would pass kMaxBytes, and when
    // they contradict what the bin holds.
    bool binData(const JpipBinPiece& piece, std::span<const std::uint8_t> bytes) override;
    void endOfResponse(int) override {}

    // Ids of tile headers and tiles from `tiles` on, and of precincts from `precincts` on, are
    // dropped from now on (known once the main header is).
    void setIdLimits(std::uint64_t tiles, std::uint64_t precincts);
    std::int64_t bytesReceived() const;
    // How often a piece has added to what is known: bytes of a bin, or where a bin ends. Bytes
    // sent again leave it as it is.
    std::uint64_t additions() const;
    // The length of the bin's known start and whether that is all of it.
    std::pair<std::int64_t, bool> binState(int klass, std::uint64_t id) const;
    // Whether some bin of the class has come.
    bool holdsClass(int klass) const;
    JpipBinSnapshot snapshot() const;
    // The bins of one class only.
    JpipBinSnapshot snapshot(int klass) const;

private:
    struct Bin {
        std::vector<std::uint8_t> start;
        // Pieces beyond a gap, by offset.
        std::map<std::uint64_t, std::vector<std::uint8_t>> later;
        std::optional<std::uint64_t> length;
        bool complete() const { return length && start.size() >= *length; }
    };
    static int storedClass(int klass);
    static void copyBin(const Bin& bin, JpipBin& to);
    // False, leaving the bin as it was, when the piece contradicts what it holds; `added` tells
    // whether it added to it.
    static bool merge(Bin& bin, const JpipBinPiece& piece, std::span<const std::uint8_t> bytes,
                      bool& added);

    // Guards every member below; taken last, for short copies only.
    mutable std::mutex m_mutex;
    std::map<std::pair<int, std::uint64_t>, Bin> m_bins;
    std::int64_t m_bytes = 0;
    std::uint64_t m_additions = 0;
    std::optional<std::uint64_t> m_tileLimit;
    std::optional<std::uint64_t> m_precinctLimit;
};

} // namespace Parvix::jp2kit
