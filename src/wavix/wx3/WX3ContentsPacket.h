#pragma once

#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/wx3/WX3Packet.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Parvix {

class DB;

// The container's image id and, in version 1, a copy of every packet header in write order, from
// which the database reads all headers at once. Its table stream takes the database's header
// copies while it is registered.
class WX3ContentsPacket : public WX3Packet {
public:
    // PXUtilException(8) when the table stream cannot be made.
    WX3ContentsPacket(const WX3PacketType& type, DB& db);
    WX3ContentsPacket(const WX3ContentsPacket& other);
    ~WX3ContentsPacket() override;

    std::unique_ptr<DBObject> clone() const override;
    [[nodiscard]] int readPayload(PXIOStreamInf& stream, std::uint64_t length) override;
    // Version 1 writes twice: the first call reserves room and answers 2025, the call made after
    // every other packet fills it with the image id and the headers copied meanwhile.
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    bool equals(const DBObject& other) const override;

    std::uint32_t imageId() const { return m_imageId; }
    void setImageId(std::uint32_t id) { m_imageId = id; }
    // Empties the table and registers it for the header copies of the write about to start, so
    // that a written table is always rebuilt from the headers actually written.
    [[nodiscard]] int resetTable();
    PXIODynamicMemStream& table() { return *m_table; }

private:
    void registerTable();

    DB& m_db;
    std::uint32_t m_imageId = 0xFFFFFFFFu;
    std::unique_ptr<PXIODynamicMemStream> m_table;
    std::optional<std::uint64_t> m_reserved;
};

} // namespace Parvix
