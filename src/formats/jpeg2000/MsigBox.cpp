/*
 * Parses and writes the chunked metadata of an MSIG payload. MsigBox::parse checks the mark and
 * the header, then walks the chunk headers in order. For each known type, makeChunk builds a typed
 * chunk, which parses its own bytes. Chunks of unknown type are skipped using their stored length.
 * Each chunk writes itself back through serialize, which frames whatever bytes its subclass
 * returns from dataBytes.
 */
#include "formats/jpeg2000/MsigBox.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <bit>
#include <cstring>

namespace Parvix {
namespace {

constexpr std::uint8_t kMark[4] = {'M', 'S', 'I', 'G'};
// Version bytes that announce 16 more header bytes.
constexpr std::uint8_t kLongHeader[2] = {0x32, 0x10};
// Payload offsets: with the short header the chunk count sits at byte 14, with the long header at
// byte 30. Each chunk has a 6-byte header, and exactly 6 trailer bytes must follow the last chunk.
constexpr std::uint64_t kShortHeader = 14;
constexpr std::uint64_t kLongHeaderLength = 30;
constexpr std::uint64_t kChunkHeader = 6;
constexpr std::uint64_t kTrailer = 6;

// The caller guarantees 4 readable bytes; the first byte is the least significant.
std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Types 0 to 2 only; any other type gives null, which parse treats as an unknown chunk rather than
// an error.
std::unique_ptr<MDChunk> makeChunk(std::uint8_t type, std::uint8_t flag) {
    switch (type) {
    case 0:
        return std::make_unique<GeoMDChunk>(flag);
    case 1:
        return std::make_unique<UserMDChunk>(flag);
    case 2:
        return std::make_unique<CmdLineMDChunk>(flag);
    default:
        return nullptr;
    }
}

} // namespace

bool MDChunk::serialize(std::vector<std::uint8_t>& out) const {
    return statusOfVoid([&] {
               const std::vector<std::uint8_t> data = dataBytes();
               const auto length = std::uint32_t(data.size());
               // Six header bytes: type, flag, then the data length in little-endian order. A
               // length beyond 32 bits would be truncated by the cast above.
               out.assign({m_type, m_flag, std::uint8_t(length), std::uint8_t(length >> 8),
                           std::uint8_t(length >> 16), std::uint8_t(length >> 24)});
               out.insert(out.end(), data.begin(), data.end());
           }) == Status::Ok;
}

// The bytes of each double are assembled from its eighth down to its first, so the first stored
// byte is the least significant (little-endian). Term i occupies bytes 8*i to 8*i+7.
bool GeoMDChunk::parse(const std::uint8_t* data, std::uint32_t length) {
    if (length != kLength)
        return false;
    for (std::size_t i = 0; i < m_terms.size(); ++i) {
        std::uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = bits << 8 | data[i * 8 + std::size_t(b)];
        m_terms[i] = std::bit_cast<double>(bits);
    }
    return true;
}

std::vector<std::uint8_t> GeoMDChunk::dataBytes() const {
    std::vector<std::uint8_t> bytes;
    for (const double term : m_terms) {
        const auto bits = std::bit_cast<std::uint64_t>(term);
        // The inverse of parse: the least significant byte goes out first, so a parsed chunk
        // serializes back to the same 48 bytes.
        for (int b = 0; b < 8; ++b)
            bytes.push_back(std::uint8_t(bits >> (8 * b)));
    }
    return bytes;
}

bool RawMDChunk::parse(const std::uint8_t* data, std::uint32_t length) {
    return statusOfVoid([&] { m_bytes.assign(data, data + length); }) == Status::Ok;
}

int MsigBox::parse(const std::uint8_t* payload, std::uint64_t length) {
    // Cleared first, so a failed parse never mixes chunks from an earlier payload. Chunks already
    // parsed before a later failure stay in m_chunks.
    m_chunks.clear();
    if (length < sizeof kMark || std::memcmp(payload, kMark, sizeof kMark) != 0)
        return kNotMsig;
    if (length < kShortHeader)
        return kMalformed;
    // The version is read as little-endian from bytes 4 and 5, and the 8 header bytes are copied
    // from bytes 6 to 13. The length check against kShortHeader makes both reads in range.
    m_version = std::uint16_t(payload[4] | payload[5] << 8);
    std::memcpy(m_header.data(), payload + 6, m_header.size());
    const bool longHeader = std::memcmp(payload + 4, kLongHeader, sizeof kLongHeader) == 0;
    // The long-header test compares the raw version bytes, not m_version.
    const std::uint64_t countAt = longHeader ? kLongHeaderLength : kShortHeader;
    if (length < countAt + 2)
        return kMalformed;
    const unsigned count = payload[countAt];
    m_kept = payload[countAt + 1];
    // Every offset is 64-bit and checked against the length before the bytes there are read.
    std::uint64_t at = countAt + 2;
    bool unknown = false;
    for (unsigned i = 0; i < count; ++i) {
        // at never exceeds length here, so the subtraction cannot wrap. Example: a short header
        // with one 48-byte geo chunk starts at 16, its data at 22, the next offset is 70, and the
        // total length must then be 76.
        if (length - at < kChunkHeader)
            return kMalformed;
        const std::uint8_t type = payload[at];
        const std::uint8_t flag = payload[at + 1];
        const std::uint32_t chunkLength = littleEndian32(payload + at + 2);
        const std::uint64_t data = at + kChunkHeader;
        // Checked as a remaining-length comparison so a huge chunkLength cannot overflow an
        // addition.
        if (length - data < chunkLength)
            return kMalformed;
        std::unique_ptr<MDChunk> chunk;
        // Memory failure while making a chunk or storing it returns kNotMsig, as the header
        // states.
        if (statusOfVoid([&] { chunk = makeChunk(type, flag); }) != Status::Ok)
            return kNotMsig;
        if (chunk) {
            if (!chunk->parse(payload + data, chunkLength))
                return kMalformed;
            if (statusOfVoid([&] { m_chunks.push_back(std::move(chunk)); }) != Status::Ok)
                return kNotMsig;
        } else {
            unknown = true;
        }
        // Unknown chunks advance the offset the same way, so their bytes are skipped without being
        // read.
        at = data + chunkLength;
    }
    // Any byte count other than exactly the trailer after the last chunk, shorter or longer, is
    // malformed.
    if (length - at != kTrailer)
        return kMalformed;
    return unknown ? kUnknownChunks : kParsed;
}

std::optional<std::array<double, 6>> MsigBox::geoChunk() const {
    // The first geo chunk in file order wins when several are present.
    for (const auto& chunk : m_chunks)
        if (const auto* geo = dynamic_cast<const GeoMDChunk*>(chunk.get()))
            return geo->terms();
    return std::nullopt;
}

} // namespace Parvix
