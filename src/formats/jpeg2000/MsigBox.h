#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Parvix {

// One chunk of an MSIG box: a type, a flag and its data bytes.
class MDChunk {
public:
    MDChunk(std::uint8_t type, std::uint8_t flag) : m_type(type), m_flag(flag) {}
    MDChunk(const MDChunk&) = delete;
    MDChunk& operator=(const MDChunk&) = delete;
    virtual ~MDChunk() = default;

    // False when the data cannot be this chunk's.
    [[nodiscard]] virtual bool parse(const std::uint8_t* data, std::uint32_t length) = 0;
    // The chunk as it is stored: type, flag, little-endian length and data.
    [[nodiscard]] bool serialize(std::vector<std::uint8_t>& out) const;
    virtual bool accepts() const { return true; }
    std::uint8_t type() const { return m_type; }

protected:
    virtual std::vector<std::uint8_t> dataBytes() const = 0;

private:
    std::uint8_t m_type;
    std::uint8_t m_flag;
};

// Six little-endian doubles, the terms of a world file.
class GeoMDChunk : public MDChunk {
public:
    static constexpr std::uint32_t kLength = 48;
    explicit GeoMDChunk(std::uint8_t flag) : MDChunk(0, flag) {}
    // False unless the data is 48 bytes.
    [[nodiscard]] bool parse(const std::uint8_t* data, std::uint32_t length) override;
    // x resolution, x rotation, y rotation, y resolution (positive), upper-left x and y.
    const std::array<double, 6>& terms() const { return m_terms; }

private:
    std::vector<std::uint8_t> dataBytes() const override;
    std::array<double, 6> m_terms{};
};

// A chunk whose bytes are kept as they are: user data (type 1) or the command line (type 2).
class RawMDChunk : public MDChunk {
public:
    using MDChunk::MDChunk;
    [[nodiscard]] bool parse(const std::uint8_t* data, std::uint32_t length) override;
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> dataBytes() const override { return m_bytes; }
    std::vector<std::uint8_t> m_bytes;
};

class UserMDChunk : public RawMDChunk {
public:
    explicit UserMDChunk(std::uint8_t flag) : RawMDChunk(1, flag) {}
};

class CmdLineMDChunk : public RawMDChunk {
public:
    explicit CmdLineMDChunk(std::uint8_t flag) : RawMDChunk(2, flag) {}
};

// The payload of the MSIG UUID box (after its identifier): a header, then chunks of metadata.
class MsigBox {
public:
    static constexpr int kNotMsig = -1;
    static constexpr int kParsed = 0;
    static constexpr int kUnknownChunks = 1;
    static constexpr int kMalformed = 2;

    // kNotMsig without the "MSIG" mark (or when memory runs out), kMalformed when a chunk or the
    // trailer passes the payload's end, a geo chunk is not 48 bytes or the payload runs on after
    // the trailer, kUnknownChunks when chunks of unknown types were passed over, else kParsed.
    [[nodiscard]] int parse(const std::uint8_t* payload, std::uint64_t length);
    // The six terms of the geo chunk when there is one.
    std::optional<std::array<double, 6>> geoChunk() const;
    const std::vector<std::unique_ptr<MDChunk>>& chunks() const { return m_chunks; }
    std::uint16_t version() const { return m_version; }
    const std::array<std::uint8_t, 8>& header() const { return m_header; }
    // The byte after the chunk count.
    std::uint8_t keptByte() const { return m_kept; }

private:
    std::uint16_t m_version = 0;
    std::array<std::uint8_t, 8> m_header{};
    std::uint8_t m_kept = 0;
    std::vector<std::unique_ptr<MDChunk>> m_chunks;
};

} // namespace Parvix
