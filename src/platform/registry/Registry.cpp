/*
 * Registry calls with Win32 status numbers over the hive files. Opening or creating a key reads
 * its hive once and keeps a snapshot of the key's values and subkey names in State. Queries and
 * enumerations answer from that snapshot without touching the file. Every write goes through edit,
 * which uses updateHive to read the hive again under its lock, finds the key again by its path,
 * applies the change and, on success, takes a new snapshot. A handle therefore sees other writers'
 * changes only when it writes or is opened again.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/HiveStore_internal.h"

#include <new>

namespace Parvix::platform::registry {

using detail::Key;

struct RegKey::State {
    Hive hive;
    Access access;
    // The key's names from the hive root; every edit finds the key again by them.
    std::vector<std::string> path;
    // What the key held when last read.
    std::map<std::string, detail::Value, detail::AsciiCaseLess> values;
    // Copied from the map, so the names are in AsciiCaseLess order; enumSubkey indexes this.
    std::vector<std::string> subkeys;

    void show(const Key& key) {
        values = key.values;
        subkeys.clear();
        for (const auto& entry : key.subkeys)
            subkeys.push_back(entry.first);
    }
};

namespace {

// Every call answers a number, as the Win32 calls do; running out of memory is one of them.
template <class Body>
long guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return win32::NotEnoughMemory;
    }
}

// Removes the key at `names` below `from`. Only a key without subkeys when `leafOnly`.
long eraseKey(Key& from, std::span<const std::string> names, bool leafOnly) {
    // names holds at least one name, since every caller got it from a successful splitKeyPath.
    Key* parent = detail::findKey(from, names.first(names.size() - 1));
    if (!parent)
        return win32::FileNotFound;
    const auto found = parent->subkeys.find(names.back());
    if (found == parent->subkeys.end())
        return win32::FileNotFound;
    // deleteSubkey removes only a key that has no subkeys; deleteTree takes the whole subtree.
    if (leafOnly && !found->second->subkeys.empty())
        return win32::AccessDenied;
    parent->subkeys.erase(found);
    return 0;
}

} // namespace

RegKey::RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;
RegKey::~RegKey() = default;

long RegKey::open(Hive hive, std::string_view subkey, Access access, RegKey& out) {
    // Reset first, so a failed open leaves out empty and every later call on it answers
    // InvalidHandle.
    out.m_state.reset();
    return guarded([&]() -> long {
        auto state = std::make_unique<State>(State{hive, access, {}, {}, {}});
        if (!detail::splitKeyPath(subkey, state->path))
            return win32::InvalidParameter;
        // Write access to the machine hive is refused before any read; read access still works.
        if (hive == Hive::LocalMachine && access == Access::Write)
            return win32::AccessDenied;
        Key root;
        // A hive with no file reads as an empty root, which ends in FileNotFound below.
        if (const long status = detail::readHive(hive, root))
            return status;
        const Key* key = detail::findKey(root, state->path);
        if (!key)
            return win32::FileNotFound;
        state->show(*key);
        out.m_state = std::move(state);
        return 0;
    });
}

long RegKey::create(Hive hive, std::string_view subkey, RegKey& out) {
    out.m_state.reset();
    return guarded([&]() -> long {
        auto state = std::make_unique<State>(State{hive, Access::Write, {}, {}, {}});
        if (!detail::splitKeyPath(subkey, state->path))
            return win32::InvalidParameter;
        // Every missing key along the path is made in one locked update. changed is set only when
        // a key is added, so an existing key leaves the file untouched. The machine hive is
        // refused by updateHive.
        const long status = detail::updateHive(hive, [&](Key& root, bool& changed) -> long {
            Key* key = &root;
            for (const std::string& name : state->path) {
                auto found = key->subkeys.find(name);
                if (found == key->subkeys.end()) {
                    found = key->subkeys.emplace(name, std::make_unique<Key>()).first;
                    changed = true;
                }
                key = found->second.get();
            }
            // The snapshot is taken under the lock, from the key as it will be written.
            state->show(*key);
            return 0;
        });
        if (status == 0)
            out.m_state = std::move(state);
        return status;
    });
}

long RegKey::queryDword(std::string_view name, std::uint32_t& value) const {
    if (!m_state)
        return win32::InvalidHandle;
    // Found in any case through the transparent comparator.
    const auto found = m_state->values.find(name);
    if (found == m_state->values.end())
        return win32::FileNotFound;
    if (!found->second.isDword)
        return win32::InvalidData;
    value = found->second.dword;
    return 0;
}

long RegKey::queryString(std::string_view name, std::string& value, std::size_t bufferBytes) const {
    if (!m_state)
        return win32::InvalidHandle;
    const auto found = m_state->values.find(name);
    if (found == m_state->values.end())
        return win32::FileNotFound;
    if (found->second.isDword)
        return win32::InvalidData;
    // A 5-byte text needs bufferBytes of at least 6; otherwise the call answers FileNotFound and
    // value is left as it was.
    if (found->second.text.size() >= bufferBytes)
        return win32::FileNotFound;
    return guarded([&]() -> long {
        value = found->second.text;
        return 0;
    });
}

long RegKey::setDword(std::string_view name, std::uint32_t value) {
    if (!detail::isValueName(name))
        return win32::InvalidParameter;
    return edit([&](Key& key) -> long {
        // An existing value with this name in another case is replaced, but the map keeps the case
        // in which the name was first written.
        key.values[std::string(name)] = detail::Value{true, value, {}};
        return 0;
    });
}

long RegKey::setString(std::string_view name, std::string_view value) {
    // Checked before edit, so bad arguments never take the lock or read the file.
    if (!detail::isValueName(name) || !detail::isText(value))
        return win32::InvalidParameter;
    return edit([&](Key& key) -> long {
        key.values[std::string(name)] = detail::Value{false, 0, std::string(value)};
        return 0;
    });
}

long RegKey::enumSubkey(std::uint32_t index, std::string& name) const {
    if (!m_state)
        return win32::InvalidHandle;
    if (index >= m_state->subkeys.size())
        return win32::NoMoreItems;
    return guarded([&]() -> long {
        name = m_state->subkeys[index];
        return 0;
    });
}

long RegKey::enumValue(std::uint32_t index, std::string& name) const {
    if (!m_state)
        return win32::InvalidHandle;
    if (index >= m_state->values.size())
        return win32::NoMoreItems;
    return guarded([&]() -> long {
        // std::next walks from the start, so each call costs time in proportion to index.
        name = std::next(m_state->values.begin(), index)->first;
        return 0;
    });
}

long RegKey::deleteValue(std::string_view name) {
    return edit([&](Key& key) -> long {
        const auto found = key.values.find(name);
        // A nonzero answer leaves changed false, so nothing is written.
        if (found == key.values.end())
            return win32::FileNotFound;
        key.values.erase(found);
        return 0;
    });
}

long RegKey::deleteSubkey(std::string_view subkey) {
    return guarded([&]() -> long {
        std::vector<std::string> names;
        // The path is relative to this key.
        if (!detail::splitKeyPath(subkey, names))
            return win32::InvalidParameter;
        return edit([&](Key& key) { return eraseKey(key, names, true); });
    });
}

long RegKey::edit(const std::function<long(Key&)>& change) {
    if (!m_state)
        return win32::InvalidHandle;
    if (m_state->access != Access::Write)
        return win32::AccessDenied;
    return guarded([&]() -> long {
        // A separate State, so a failed update leaves the old snapshot in place.
        State fresh = {m_state->hive, m_state->access, m_state->path, {}, {}};
        const long status = detail::updateHive(m_state->hive, [&](Key& root, bool& changed) {
            Key* key = detail::findKey(root, fresh.path);
            // Another writer removed the key after this handle was opened.
            if (!key)
                return static_cast<long>(win32::KeyDeleted);
            const long changeStatus = change(*key);
            // Any nonzero answer from change is passed on, and the file is left alone.
            changed = changeStatus == 0;
            // The snapshot shows the key as written; after a failure, fresh is simply dropped.
            fresh.show(*key);
            return changeStatus;
        });
        if (status == 0)
            *m_state = std::move(fresh);
        return status;
    });
}

// Removes the key at a path from the hive root together with everything below it, in one locked
// update.
long deleteTree(Hive hive, std::string_view subkey) {
    return guarded([&]() -> long {
        std::vector<std::string> names;
        if (!detail::splitKeyPath(subkey, names))
            return win32::InvalidParameter;
        return detail::updateHive(hive, [&](Key& root, bool& changed) {
            const long status = eraseKey(root, names, false);
            changed = status == 0;
            return status;
        });
    });
}

} // namespace Parvix::platform::registry
