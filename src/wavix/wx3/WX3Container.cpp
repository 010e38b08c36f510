#include "wavix/wx3/WX3Container.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ContentsPacket.h"
#include "wavix/wx3/WX3Packet.h"

namespace Parvix {

WX3Container::~WX3Container() {
    // The support reads through the database: it goes first.
    m_metadata.reset();
    m_db.reset();
}

int WX3Container::open() {
    if (m_opened)
        return Status::WX3BadState;
    m_opened = true;
    if (const int status = m_section.initialize())
        return status;
    if (const int status =
            statusOfVoid([&] { m_db = std::make_unique<WX3PacketDB>(); }, Status::WX3NoMemory))
        return status;
    if (const int status = m_db->init())
        return status;
    if (const int status = loadDatabase())
        return status;
    if (const int status = buildImageList())
        return status;
    WX3Packet* contents = nullptr;
    if (findPacket(WX3PacketType(WX3PacketContents, WX3Any, WX3Any, 0), contents) == Status::Ok &&
        contents) {
        m_contentsImageId = static_cast<WX3ContentsPacket*>(contents)->imageId();
    }
    if (const int status = statusOfVoid(
            [&] { m_metadata = std::make_unique<WX3MetadataSupport>(*this); }, Status::WX3NoMemory))
        return status;
    return m_metadata->loadList();
}

int WX3Container::buildImageList() {
    const int imageType = wx3ImageTypeOfVersion(m_db->versionRecord());
    return statusOfVoid(
        [&] {
            for (const auto& proxy : m_db->proxies()) {
                const auto& type = static_cast<const WX3PacketType&>(proxy->type());
                int kind = 0;
                if (type.type() == WX3PacketHeader)
                    kind = imageType;
                else if (type.type() == WX3PacketWX2)
                    kind = WX3ImageTypeWX2;
                else
                    continue;
                WX3ImageDesc existing;
                if (findImage(type.imageId(), existing) == Status::Ok)
                    continue;
                m_images.push_back({type.imageId(), kind});
            }
        },
        Status::WX3NoMemory);
}

int WX3Container::findPacket(const WX3PacketType& pattern, WX3Packet*& packet) {
    PXCriticalSectionLock lock(m_section);
    return m_db->findPacket(pattern, packet);
}

int WX3Container::findPackets(const WX3PacketType& pattern, WX3List<DBObjectProxy*>& out) {
    PXCriticalSectionLock lock(m_section);
    return statusOfVoid([&] { m_db->findObjects(pattern, out); }, Status::WX3NoMemory);
}

int WX3Container::findImage(std::uint32_t imageId, WX3ImageDesc& out) const {
    for (const WX3ImageDesc& image : m_images) {
        if (image.imageId == imageId) {
            out = image;
            return Status::Ok;
        }
    }
    return Status::WX3NotFound;
}

} // namespace Parvix
