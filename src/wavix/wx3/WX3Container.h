#pragma once

#include "support/lock/PXCriticalSection.h"
#include "wavix/wx3/WX3List.h"
#include "wavix/wx3/WX3MetadataSupport.h"
#include "wavix/wx3/WX3PacketDB.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Parvix {

class WX3Packet;

// One image of a container: its id and whether it is a WX3, WX4 or embedded WX2 image.
struct WX3ImageDesc {
    std::uint32_t imageId = 0;
    int imageType = 0;
};

// An open WX3/WX4 container: its packet database, its images and its metadata.
class WX3Container {
public:
    WX3Container() = default;
    WX3Container(const WX3Container&) = delete;
    WX3Container& operator=(const WX3Container&) = delete;
    virtual ~WX3Container();

    // 2010 the second time.
    [[nodiscard]] virtual int open();
    virtual const char* streamName() = 0;

    // The only match, loaded on first use; 0 and null when none or several match.
    [[nodiscard]] int findPacket(const WX3PacketType& pattern, WX3Packet*& packet);
    [[nodiscard]] int findPackets(const WX3PacketType& pattern, WX3List<DBObjectProxy*>& out);
    // Calls `visit` with the type of every packet the pattern matches, in order, with no list of
    // them made.
    [[nodiscard]] int visitPacketTypes(const WX3PacketType& pattern,
                                       const std::function<void(const WX3PacketType&)>& visit);
    // 2009 for an id that is not in the image list.
    [[nodiscard]] int findImage(std::uint32_t imageId, WX3ImageDesc& out) const;

    const WX3VersionRecord& versionRecord() const { return m_db->versionRecord(); }
    // -1 without a contents packet.
    std::int64_t contentsImageId() const { return m_contentsImageId; }
    const WX3List<WX3ImageDesc>& imageList() const { return m_images; }
    WX3MetadataSupport& metadata() { return *m_metadata; }
    WX3PacketDB& database() { return *m_db; }

protected:
    // Fills the database from the container's source.
    [[nodiscard]] virtual int loadDatabase() = 0;
    // Guards every packet lookup, and every open, close and clone of the container stream,
    // because a lookup may load a packet, which seeks and reads that stream. Lock order
    // mosaic -> container: this section is a leaf; nothing under it calls a delegate, a key
    // provider or any lock of a higher layer.
    PXCriticalSection& section() { return m_section; }

private:
    int buildImageList();

    std::unique_ptr<WX3PacketDB> m_db;
    bool m_opened = false;
    WX3List<WX3ImageDesc> m_images;
    PXCriticalSection m_section;
    std::unique_ptr<WX3MetadataSupport> m_metadata;
    std::int64_t m_contentsImageId = -1;
};

} // namespace Parvix
