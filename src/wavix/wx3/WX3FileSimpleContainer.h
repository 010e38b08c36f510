#pragma once

#include "platform/files/FileSystem.h"
#include "wavix/wx3/WX3Container.h"
#include "wavix/wx3/WX3SharedPlaneStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Parvix {

class WX3FilePlaneStore;
class WX3ImageInfo;
class WX3PlanesetPacket;

// A container over a file or downloaded stream, which it does not own. The stream is open only
// while somebody uses it: each openStream is matched by a closeStream, and the last user closes
// it unless the container keeps it open.
class WX3FileSimpleContainer : public WX3Container {
public:
    WX3FileSimpleContainer(PXIOStreamInf& stream, bool keepOpen)
        : m_stream(stream), m_keepOpen(keepOpen) {}

    const char* streamName() override { return m_stream.uri(); }

    // Each successful openStream must be matched by one closeStream.
    [[nodiscard]] int openStream();
    [[nodiscard]] int closeStream();
    std::unique_ptr<PXIOStreamInf> cloneStream();
    // findPacket with the stream open while it runs: a lookup may load the packet.
    [[nodiscard]] int loadPacket(const WX3PacketType& pattern, WX3Packet*& packet);
    // The embedded WX2 image of that id as a stream of its own, owned by the caller; 2009 when
    // the container holds none.
    [[nodiscard]] int wx2SubStream(std::uint32_t imageId, std::unique_ptr<PXIOStreamInf>& out);
    std::uint64_t dataEndOffset() const { return m_dataEnd; }
    bool keepsOpen() const { return m_keepOpen; }

    // Builds the plane store (the index of a planeset) into its argument; answers its status.
    using PlaneStoreBuild = std::function<int(std::unique_ptr<WX3FilePlaneStore>&)>;
    // The plane store of the planeset under the memory model, shared by every plane source of
    // this container and, over a file, of every other container of the same file in the process
    // (WX3SharedPlaneStore): the first request builds it, requests that come while it is built
    // wait for that build instead of walking the planeset again, later ones take it as it is. A
    // failed build is not kept, and a store of other image info is not shared.
    [[nodiscard]] int sharedPlaneStore(const WX3PlanesetPacket& planeset, const WX3ImageInfo& info,
                                       int memoryModel, const PlaneStoreBuild& build,
                                       std::shared_ptr<WX3FilePlaneStore>& out);

protected:
    [[nodiscard]] int loadDatabase() override;

private:
    PXIOStreamInf& m_stream;
    bool m_keepOpen;
    // Users of the open stream; changed only inside the section.
    int m_users = 0;
    std::uint64_t m_dataEnd = 0;

    // The identity of the file the database was read from; none for another stream.
    std::optional<platform::FileIdentity> m_identity;

    struct StoreEntry {
        const WX3PlanesetPacket* planeset = nullptr;
        int memoryModel = 0;
        std::shared_ptr<WX3SharedPlaneStore> shared;
    };
    // Guards the list itself, not the builds; a leaf, held only to find or add an entry.
    std::mutex m_storesGuard;
    std::vector<StoreEntry> m_stores;
};

} // namespace Parvix
