#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Big-endian fields and flag-bit varints of the server's wire bytes, read and written here
// without the product's stream classes.
namespace Parvix::testserver {

using Bytes = std::vector<std::uint8_t>;

void putBigEndian(Bytes& out, std::uint64_t value, int bytes);

// Reads forward through a byte range; every read that would pass its end answers none.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit ByteReader(const Bytes& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    std::optional<std::uint64_t> bigEndian(int bytes);
    // A varint with c flag bits; `first` receives its first byte (the flags at its top). None
    // when short or longer than 8 bytes.
    std::optional<std::uint64_t> varint(int c, std::uint8_t* first = nullptr);
    // `count` bytes from the position, or none when fewer are left.
    std::optional<Bytes> take(std::uint64_t count);

    std::size_t left() const { return m_size - m_pos; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace Parvix::testserver
