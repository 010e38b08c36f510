#pragma once

#include <cstdint>
#include <memory>

namespace Parvix {

// The coded data of one bit-plane of one component, in memory. The data is either owned (freed
// with the record) or borrowed from a buffer that outlives the record (a file mapped or read
// whole); the 0x04 flag always tells which.
class WX3PlaneRecord {
public:
    static constexpr std::uint8_t kRaw = 0x02;
    static constexpr std::uint8_t kOwns = 0x04;
    static constexpr std::uint8_t kPresent = 0x40;
    static constexpr std::uint8_t kHeaderKnown = 0x80;

    WX3PlaneRecord() = default;
    WX3PlaneRecord(WX3PlaneRecord&&) noexcept = default;
    WX3PlaneRecord& operator=(WX3PlaneRecord&&) noexcept = default;
    WX3PlaneRecord(const WX3PlaneRecord&) = delete;
    WX3PlaneRecord& operator=(const WX3PlaneRecord&) = delete;

    const std::uint8_t* data() const { return m_data; }
    // Writable only when owned (deciphering works in place); null otherwise.
    std::uint8_t* ownedData() { return m_owned.get(); }

    bool isRaw() const { return (flags & kRaw) != 0; }
    bool ownsData() const { return (flags & kOwns) != 0; }
    bool isPresent() const { return (flags & kPresent) != 0; }
    bool isHeaderKnown() const { return (flags & kHeaderKnown) != 0; }

    // Frees owned data and forgets the pointer; the flags stay as they are, so every caller
    // clears the present and header flags itself.
    void clear();
    // An owned copy of the other's data (none when its length is 0) with its length, key index,
    // distortion value and flags plus 0x04. Status::WX3NoMemory leaves this record unchanged.
    [[nodiscard]] int copyFrom(const WX3PlaneRecord& other);
    // As copyFrom, but takes the other's owned data over without copying and clears its 0x04. A
    // borrowed pointer is borrowed by this record in turn: claiming it as owned would free memory
    // that belongs to someone else.
    void takeFrom(WX3PlaneRecord& other);
    // Sets the header flag, and the present flag only when there is data and length > 0. Owned
    // data of length 0 is freed at once.
    void set(std::unique_ptr<std::uint8_t[]> owned, std::uint32_t length,
             std::uint16_t distortionValue, bool raw);
    void set(const std::uint8_t* borrowed, std::uint32_t length, std::uint16_t distortionValue,
             bool raw);
    void setData(std::unique_ptr<std::uint8_t[]> owned);
    void setData(const std::uint8_t* borrowed);

    std::uint32_t length = 0;
    std::uint32_t keyIndex = 0;
    // The top 16 bits of a float: the squared error that decoding the plane removes.
    std::uint16_t distortionValue = 0;
    std::uint8_t flags = 0;

private:
    void setHeader(bool hasData, std::uint32_t length, std::uint16_t distortionValue, bool raw,
                   bool owns);

    std::unique_ptr<std::uint8_t[]> m_owned;
    const std::uint8_t* m_data = nullptr;
};

} // namespace Parvix
