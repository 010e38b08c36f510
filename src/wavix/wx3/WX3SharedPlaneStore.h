#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Parvix {

namespace platform {
struct FileIdentity;
}

class WX3FilePlaneStore;

// The plane store of one planeset under one memory model: the first plane source that asks builds
// it, those that ask while it is built wait for that build instead of walking the planeset again,
// later ones take it as it is.
struct WX3SharedPlaneStore {
    // Held while the store is built and looked at; taken after the lists of entries are let go
    // and before a container's section (the build clones the container stream), never while
    // anybody decodes.
    std::mutex building;
    std::shared_ptr<WX3FilePlaneStore> store;
    // The plane sources waiting for the build: readers about to decode, whom the builder's own
    // first decodes count with (see WX3SharedSubblocks::expectReaders). Shared with the store's
    // subblocks, which may outlive the entry.
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);
};

// The entry of the planeset whose payload starts at `planesetStart` in the file of `identity`,
// under the memory model: one for every container of that file in the process, however it was
// opened, for as long as any of them holds it. Readers of one file opened apart so share its index
// and the subblocks their decoders decode; a file written to or replaced on disk is another file.
// Throws std::bad_alloc.
std::shared_ptr<WX3SharedPlaneStore> sharedPlaneStoreOfFile(const platform::FileIdentity& identity,
                                                            std::uint64_t planesetStart,
                                                            int memoryModel);

} // namespace Parvix
