/*
 * Reads a container's database and packets from a stream it borrows, opening the stream for each
 * use through a user count kept inside the critical section, so that the last closeStream closes
 * it unless keepOpen is set. loadDatabase also notes where the database ends and, for a file
 * stream, the file's identity. sharedPlaneStore uses that identity to share one plane store per
 * planeset and memory model with other containers of the same file. Openers here pair openStream
 * with closeStream on both success and failure paths, and report the first failure ahead of the
 * close status.
 */
#include "wavix/wx3/WX3FileSimpleContainer.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXIOSubStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3Packet.h"

namespace Parvix {

int WX3FileSimpleContainer::loadDatabase() {
    if (const int status = openStream())
        return status;
    int status = Status::Ok;
    {
        PXCriticalSectionLock lock(section());
        status = database().read(m_stream);
        if (status == Status::Ok) {
            // Telling after the read gives the offset just past the database; a negative answer
            // means the position is unknown and is reported as a short read.
            const std::int64_t end = m_stream.tell();
            if (end < 0)
                status = Status::WX3ShortRead;
            else
                m_dataEnd = std::uint64_t(end);
        }
        // The database tells where the records lie in these bytes: a file of the same identity
        // holds them where this one does.
        platform::FileIdentity identity;
        auto* file = dynamic_cast<PXIOFileStream*>(&m_stream);
        // The identity is recorded only after a successful read from a file stream, so a failed
        // read or another kind of stream leaves m_identity empty and keeps stores local to this
        // container.
        if (status == Status::Ok && file != nullptr && file->identity(identity))
            m_identity = identity;
    }
    const int closed = closeStream();
    return status != Status::Ok ? status : closed;
}

int WX3FileSimpleContainer::openStream() {
    PXCriticalSectionLock lock(section());
    if (!m_stream.isOpened()) {
        if (const int status = m_stream.open())
            return status;
    }
    // Counted even when the stream was already open, so that each caller's closeStream undoes
    // exactly its own openStream.
    ++m_users;
    return Status::Ok;
}

int WX3FileSimpleContainer::closeStream() {
    PXCriticalSectionLock lock(section());
    if (m_users > 0)
        --m_users;
    if (m_users == 0 && !m_keepOpen && m_stream.isOpened())
        return m_stream.close();
    return Status::Ok;
}

std::unique_ptr<PXIOStreamInf> WX3FileSimpleContainer::cloneStream() {
    PXCriticalSectionLock lock(section());
    return cloneAtPosition(m_stream);
}

int WX3FileSimpleContainer::loadPacket(const WX3PacketType& pattern, WX3Packet*& packet) {
    packet = nullptr;
    if (const int status = openStream())
        return status;
    const int found = findPacket(pattern, packet);
    const int closed = closeStream();
    return found != Status::Ok ? found : closed;
}

int WX3FileSimpleContainer::sharedPlaneStore(const WX3PlanesetPacket& planeset,
                                             const WX3ImageInfo& info, int memoryModel,
                                             const PlaneStoreBuild& build,
                                             std::shared_ptr<WX3FilePlaneStore>& out) {
    out.reset();
    std::shared_ptr<WX3SharedPlaneStore> entry;
    if (const int status = statusOfVoid(
            [&] {
                // The list lock is held only to find or add the entry; the build below waits on
                // the entry's own mutex, so builds of different planesets do not block one
                // another.
                const std::lock_guard lock(m_storesGuard);
                for (const StoreEntry& held : m_stores)
                    if (held.planeset == &planeset && held.memoryModel == memoryModel)
                        entry = held.shared;
                if (entry != nullptr)
                    return;
                entry =
                    m_identity.has_value()
                        ? sharedPlaneStoreOfFile(*m_identity, planeset.payloadStart(), memoryModel)
                        : std::make_shared<WX3SharedPlaneStore>();
                m_stores.push_back(StoreEntry{&planeset, memoryModel, entry});
            },
            Status::WX3NoMemory))
        return status;
    // Counted from before the wait until the store is in hand.
    struct Waiting {
        std::atomic<int>& count;
        explicit Waiting(std::atomic<int>& c) : count(c) { ++count; }
        ~Waiting() { --count; }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    };
    // The waiting count is raised before the building lock is taken, so it includes every request
    // still queued behind a build; expectReaders is handed that counter.
    const Waiting waiting(*entry->waiting);
    const std::lock_guard building(entry->building);
    // A store built for other image info is not reused: a new one is built and returned, but
    // entry->store keeps the first one.
    if (entry->store != nullptr && entry->store->imageInfo() == info) {
        out = entry->store;
        return Status::Ok;
    }
    std::unique_ptr<WX3FilePlaneStore> made;
    if (const int status = build(made))
        return status;
    made->sharedSubblocks()->expectReaders(entry->waiting);
    return statusOfVoid(
        [&] {
            out = std::shared_ptr<WX3FilePlaneStore>(std::move(made));
            if (entry->store == nullptr)
                entry->store = out;
        },
        Status::WX3NoMemory);
}

int WX3FileSimpleContainer::wx2SubStream(std::uint32_t imageId,
                                         std::unique_ptr<PXIOStreamInf>& out) {
    WX3Packet* packet = nullptr;
    if (const int status = loadPacket(WX3PacketType(WX3PacketWX2, 0, 0, imageId), packet))
        return status;
    const auto* wx2 = dynamic_cast<const WX3WX2Packet*>(packet);
    if (!wx2)
        return Status::WX3NotFound;
    std::unique_ptr<PXIOStreamInf> clone = cloneStream();
    if (!clone)
        return Status::Failure;
    std::unique_ptr<PXIOSubStream> sub;
    if (const int status =
            statusOfVoid([&] { sub = std::make_unique<PXIOSubStream>(); }, Status::WX3NoMemory))
        return status;
    if (const int status = sub->setUp(std::move(clone), std::int64_t(wx2->payloadStart()),
                                      std::int64_t(wx2->payloadEnd())))
        return status;
    out = std::move(sub);
    return Status::Ok;
}

} // namespace Parvix
