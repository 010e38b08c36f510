/*
 * Opens a packet container in a fixed order and then serves lookups on it. open runs once: it
 * readies the lock, makes the packet database, lets the subclass fill it through loadDatabase,
 * lists the images, notes the contents packet's image id and last builds the metadata support over
 * the container. Packet lookups go to the database while the container's critical section is held.
 * The image list is written only by open and is read without the lock.
 */
#include "wavix/wx3/WX3Container.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ContentsPacket.h"
#include "wavix/wx3/WX3Packet.h"

#include <unordered_set>

namespace Parvix {

WX3Container::~WX3Container() {
    // The support reads through the database: it goes first.
    m_metadata.reset();
    m_db.reset();
}

int WX3Container::open() {
    if (m_opened)
        return Status::WX3BadState;
    // m_opened is set before any step can fail, so a second open is refused even after a first one
    // that returned an error part way through.
    m_opened = true;
    if (const int status = m_section.initialize())
        return status;
    if (const int status =
            statusOfVoid([&] { m_db = std::make_unique<WX3PacketDB>(); }, Status::WX3NoMemory))
        return status;
    if (const int status = m_db->init())
        return status;
    // The database must exist and be initialised before the subclass fills it, and it must be
    // filled before the image list scans its proxies.
    if (const int status = loadDatabase())
        return status;
    if (const int status = buildImageList())
        return status;
    WX3Packet* contents = nullptr;
    // Any status but Ok, as with no contents packet or with several, leaves the id at -1 rather
    // than failing the open.
    if (findPacket(WX3PacketType(WX3PacketContents, WX3Any, WX3Any, 0), contents) == Status::Ok &&
        contents) {
        m_contentsImageId = static_cast<WX3ContentsPacket*>(contents)->imageId();
    }
    // The metadata support is made last, once the container is complete, because it is built over
    // this container; its loadList status is open's result.
    if (const int status = statusOfVoid(
            [&] { m_metadata = std::make_unique<WX3MetadataSupport>(*this); }, Status::WX3NoMemory))
        return status;
    return m_metadata->loadList();
}

int WX3Container::buildImageList() {
    // All header packets take the one image type the version record gives; embedded WX2 packets
    // take the WX2 type.
    const int imageType = wx3ImageTypeOfVersion(m_db->versionRecord());
    return statusOfVoid(
        [&] {
            // The ids already listed are looked up in a set, not in the list: a container of
            // tiny header packets with ids of their own would otherwise cost the square of its
            // packets.
            std::unordered_set<std::uint32_t> listed;
            for (const DBObjectProxy& proxy : m_db->proxies()) {
                const WX3PacketType type(proxy.typeFields());
                int kind = 0;
                if (type.type() == WX3PacketHeader)
                    kind = imageType;
                else if (type.type() == WX3PacketWX2)
                    kind = WX3ImageTypeWX2;
                else
                    continue;
                // The first packet seen for an id decides its kind and its place. A later header
                // or WX2 packet with the same id adds nothing, so the list follows proxy order
                // with no duplicate ids.
                if (listed.insert(type.imageId()).second)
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

int WX3Container::visitPacketTypes(const WX3PacketType& pattern,
                                   const std::function<void(const WX3PacketType&)>& visit) {
    PXCriticalSectionLock lock(m_section);
    return statusOfVoid(
        [&] {
            for (const DBObjectProxy& proxy : m_db->proxies()) {
                if (pattern.matchesFields(proxy.typeFields()))
                    visit(WX3PacketType(proxy.typeFields()));
            }
        },
        Status::WX3NoMemory);
}

int WX3Container::findImage(std::uint32_t imageId, WX3ImageDesc& out) const {
    // This is a linear scan without the lock, because m_images is only written during open.
    for (const WX3ImageDesc& image : m_images) {
        if (image.imageId == imageId) {
            out = image;
            return Status::Ok;
        }
    }
    return Status::WX3NotFound;
}

} // namespace Parvix
