#include "image/metadata/PXIMetadataDatabase.h"

#include "core/PXStatus.h"
#include "image/metadata/PXIMetadataTagTable.h"

#include <algorithm>
#include <new>

namespace Parvix {

PXIMetadataDatabase::PXIMetadataDatabase(const PXIMetadataDatabase& other) {
    static_cast<void>(merge(other));
}

PXIMetadataDatabase::~PXIMetadataDatabase() {
    removeAll();
}

const PXIMetadataEntry* PXIMetadataDatabase::find(std::string_view name) const {
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

int PXIMetadataDatabase::entryAt(int index, const PXIMetadataEntry*& entry) const {
    entry = nullptr;
    if (index < 0 || index >= count())
        return Status::MetadataNotFound;
    entry = m_entries[static_cast<std::size_t>(index)].get();
    return Status::Ok;
}

int PXIMetadataDatabase::findByName(std::string_view name, const PXIMetadataEntry*& entry) const {
    entry = find(name);
    return entry == nullptr ? Status::MetadataNotFound : Status::Ok;
}

int PXIMetadataDatabase::findByTag(int tag, const PXIMetadataEntry*& entry) const {
    entry = nullptr;
    const char* name = metadataTagName(tag);
    return name == nullptr ? Status::MetadataNotFound : findByName(name, entry);
}

bool PXIMetadataDatabase::hasName(std::string_view name) const {
    return find(name) != nullptr;
}

bool PXIMetadataDatabase::hasTag(int tag) const {
    const char* name = metadataTagName(tag);
    return name != nullptr && hasName(name);
}

int PXIMetadataDatabase::removeByName(std::string_view name) {
    const PXIMetadataEntry* entry = find(name);
    if (entry == nullptr)
        return Status::MetadataNotFound;
    // The name may be the removed entry's own: it is not looked at once the index lets go.
    m_byName.erase(entry->name());
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [entry](const auto& held) { return held.get() == entry; });
    m_entries.erase(it);
    return Status::Ok;
}

int PXIMetadataDatabase::removeByTag(int tag) {
    const char* name = metadataTagName(tag);
    return name == nullptr ? Status::MetadataNotFound : removeByName(name);
}

int PXIMetadataDatabase::removeAll() {
    m_byName.clear();
    while (!m_entries.empty())
        m_entries.pop_back();
    return Status::Ok;
}

int PXIMetadataDatabase::add(const PXIMetadataEntry& entry) {
    if (hasName(entry.name()))
        return Status::MetadataDuplicateName;
    std::unique_ptr<PXIMetadataEntry> copy;
    try {
        copy = std::make_unique<PXIMetadataEntry>(entry);
        m_entries.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
    try {
        m_byName.emplace(copy->name(), copy.get());
    } catch (const std::bad_alloc&) {
        m_entries.pop_back();
        return Status::NoMemory;
    }
    m_entries.back() = std::move(copy);
    return Status::Ok;
}

int PXIMetadataDatabase::merge(const PXIMetadataDatabase& other) {
    for (const auto& entry : other.m_entries) {
        if (entry == nullptr)
            return Status::MetadataNullEntry;
        if (hasName(entry->name()))
            return Status::MetadataDuplicateName;
    }
    // A database merged into itself stops at the check above unless it is empty, so this never
    // walks a list it is growing.
    for (const auto& entry : other.m_entries) {
        const int status = add(*entry);
        if (status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
