/*
 * Lists a container's metadata packets by key, reads an item's bytes, and queues copy actions that
 * later add indirect objects to a target database. loadList must run first, because hasItem,
 * readMetadata, addCopyAction and queueAll consult only the loaded keys. A key is queued at most
 * once: m_handled records every key queued or skipped, and addCopyAction refuses any key found
 * there.
 */
#include "wavix/wx3/WX3MetadataSupport.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/DB.h"
#include "wavix/wx3/WX3Container.h"
#include "wavix/wx3/WX3MetadataDelegates.h"
#include "wavix/wx3/WX3Packet.h"
#include "wavix/wx3/WX3StreamBounds.h"

#include <algorithm>

namespace Parvix {

namespace {

WX3PacketType metadataType(const WX3MetadataDesc& key) {
    return WX3PacketType(WX3PacketMetadata, key.kind, key.number, key.imageId);
}

// This is a linear search, used on both the key vector and the handled list.
bool contains(const auto& keys, const WX3MetadataDesc& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Takes the item's bytes from the source now and writes them when the target is written.
class CopyAction : public WX3MetadataSupport::Action {
public:
    using Action::Action;

    int addTo(WX3MetadataSupport& support, DB& target) override {
        // The bytes are read from the source when the action runs, not when the database is
        // written, so the delegate holds its own copy.
        std::unique_ptr<PXIODynamicMemStream> bytes = newMemoryStream();
        if (!bytes)
            return Status::WX3NoMemory;
        if (const int status = support.readMetadata(key(), *bytes))
            return status;
        if (const int status = bytes->seek(0, PXSeekBegin))
            return status;
        std::unique_ptr<DBIndirectStreamDelegate> delegate;
        std::unique_ptr<DBObjectType> type;
        if (const int status = statusOfVoid(
                [&] {
                    delegate = std::make_unique<WX3MetadataInternalAdderDelegate>(
                        key(), std::make_unique<CopierDelegate>(std::move(bytes)));
                    type = metadataType(key()).clone();
                },
                Status::WX3NoMemory))
            return status;
        // A false answer from addIndirectObject is reported as WX3NoMemory.
        return target.addIndirectObject(std::move(type), std::move(delegate)) ? Status::Ok
                                                                              : Status::WX3NoMemory;
    }
};

} // namespace

int WX3MetadataSupport::loadList() {
    // Counted first, so that the list takes no more than its keys even while it grows.
    const WX3PacketType pattern(WX3PacketMetadata, WX3Any, WX3Any, WX3Any);
    std::size_t count = 0;
    // The container is visited twice, and the second pass appends into the reserved capacity, so
    // the vector does not reallocate while the count stays the same.
    if (const int status = m_container.visitPacketTypes(pattern, [&](const auto&) { ++count; }))
        return status;
    if (const int status = statusOfVoid([&] { m_available.reserve(count); }, Status::WX3NoMemory))
        return status;
    return m_container.visitPacketTypes(pattern, [&](const WX3PacketType& type) {
        // The packet type's first and second keys become the item's kind and number.
        m_available.push_back({type.keyA(), type.keyB(), type.imageId()});
    });
}

bool WX3MetadataSupport::hasItem(const WX3MetadataDesc& key) const {
    return contains(m_available, key);
}

int WX3MetadataSupport::readMetadata(const WX3MetadataDesc& key, PXIOStreamInf& target) {
    if (!hasItem(key))
        return Status::WX3NotFound;
    WX3Packet* packet = nullptr;
    if (const int status = m_container.findPacket(metadataType(key), packet))
        return status;
    // A packet of the right type that is not a metadata packet counts as missing.
    const auto* metadata = dynamic_cast<const WX3MetadataPacket*>(packet);
    if (!metadata)
        return Status::WX3NotFound;
    return writeAllBytes(target, metadata->bytes());
}

int WX3MetadataSupport::addCopyAction(const WX3MetadataDesc& key) {
    if (contains(m_handled, key) || !hasItem(key))
        return Status::WX3NotFound;
    return statusOfVoid(
        [&] {
            m_actions.push_back(std::make_unique<CopyAction>(key));
            m_handled.push_back(key);
        },
        Status::WX3NoMemory);
}

int WX3MetadataSupport::queueAll(bool skip) {
    for (const WX3MetadataDesc& key : m_available) {
        if (skip) {
            if (const int status =
                    statusOfVoid([&] { m_handled.push_back(key); }, Status::WX3NoMemory))
                return status;
        } else if (const int status = addCopyAction(key)) {
            return status;
        }
    }
    return Status::Ok;
}

int WX3MetadataSupport::runActions(DB* target) {
    if (!target)
        return Status::WX3NotFound;
    while (!m_actions.empty()) {
        // Each action leaves the queue before it runs, so a failing one is dropped while later
        // actions stay queued for another call.
        std::unique_ptr<Action> action = std::move(m_actions.front());
        m_actions.pop_front();
        if (const int status = action->addTo(*this, *target))
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
