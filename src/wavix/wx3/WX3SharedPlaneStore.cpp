#include "wavix/wx3/WX3SharedPlaneStore.h"

#include "platform/files/FileSystem.h"

#include <map>
#include <tuple>

namespace Parvix {

std::shared_ptr<WX3SharedPlaneStore> sharedPlaneStoreOfFile(const platform::FileIdentity& identity,
                                                            std::uint64_t planesetStart,
                                                            int memoryModel) {
    using Key = std::tuple<platform::FileIdentity, std::uint64_t, int>;
    // A leaf, held only to find or add an entry.
    static std::mutex guard;
    static std::map<Key, std::weak_ptr<WX3SharedPlaneStore>> entries;
    const std::lock_guard lock(guard);
    // Entries nobody holds any more go, so that the list follows the files open now.
    std::erase_if(entries, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<WX3SharedPlaneStore>& slot = entries[Key{identity, planesetStart, memoryModel}];
    std::shared_ptr<WX3SharedPlaneStore> held = slot.lock();
    if (held == nullptr) {
        held = std::make_shared<WX3SharedPlaneStore>();
        slot = held;
    }
    return held;
}

} // namespace Parvix
