#pragma once

#include "wavix/lock/PXLock.h"
#include "wavix/wx3/WX3Packet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

// Packet type 5: an image's lock and its stored keys. The payload read is kept and written back
// unchanged, so a rewritten container keeps its keys exactly.
class WX3SecurityPacket : public WX3Packet {
public:
    using WX3Packet::WX3Packet;
    WX3SecurityPacket(const WX3SecurityPacket& other);

    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int readPayload(PXIOStreamInf& stream, std::uint64_t length) override;
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    bool equals(const DBObject& other) const override;

    // Takes the lock and prepares its (still empty) key array for locking; false when that fails.
    bool setLock(std::unique_ptr<PXLock> lock);
    void setRawPayload(std::vector<std::uint8_t> bytes) { m_raw = std::move(bytes); }
    PXLock* lock() const { return m_lock.get(); }
    const std::vector<std::uint8_t>& rawPayload() const { return m_raw; }

private:
    [[nodiscard]] int parse();

    std::vector<std::uint8_t> m_raw;
    std::uint8_t m_first = 1;
    std::uint8_t m_second = 1;
    std::unique_ptr<PXLock> m_lock;
};

} // namespace Parvix
