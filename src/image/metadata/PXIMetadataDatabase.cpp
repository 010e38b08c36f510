/*
 * Keeps the database's entries as owned pointers in m_slots, in insertion order, with m_byName
 * giving each name's slot. A removal only empties its slot and counts it in m_removed; once empty
 * slots outnumber entries, compact closes the gaps in one pass. entryAt indexes m_slots directly
 * while there are no gaps and asks m_order for the slot otherwise. Both adds check the name,
 * allocate the entry, then hand it to adopt, which grows the slots, m_order and the index before
 * the entry moves in, so a failure part-way can be undone.
 */
#include "image/metadata/PXIMetadataDatabase.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/metadata/PXIMetadataTagTable.h"

#include <new>

namespace Parvix {

// The copy merges into itself while still empty, so the duplicate check in merge cannot fail here.
PXIMetadataDatabase::PXIMetadataDatabase(const PXIMetadataDatabase& other) {
    // Into an empty database only exhausted memory can stop the merge.
    if (const int status = merge(other))
        throw PXUtilException(status);
}

PXIMetadataDatabase::~PXIMetadataDatabase() {
    removeAll();
}

std::size_t PXIMetadataDatabase::slotOf(std::string_view name) const {
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? kAbsent : it->second;
}

int PXIMetadataDatabase::entryAt(int index, const PXIMetadataEntry*& entry) const {
    entry = nullptr;
    if (index < 0 || index >= count())
        return Status::MetadataNotFound;
    const auto rank = static_cast<std::size_t>(index);
    // With no gaps, rank and slot agree. Example: slots [A, empty, C] with m_removed 1; index 1 is
    // C, whose slot comes from m_order.
    entry = m_slots[m_removed == 0 ? rank : m_order.slotOf(rank)].get();
    return Status::Ok;
}

int PXIMetadataDatabase::findByName(std::string_view name, const PXIMetadataEntry*& entry) const {
    const std::size_t slot = slotOf(name);
    entry = slot == kAbsent ? nullptr : m_slots[slot].get();
    return entry == nullptr ? Status::MetadataNotFound : Status::Ok;
}

int PXIMetadataDatabase::findByTag(int tag, const PXIMetadataEntry*& entry) const {
    entry = nullptr;
    // An unknown tag has no name; it finds nothing, like an absent entry.
    const char* name = metadataTagName(tag);
    return name == nullptr ? Status::MetadataNotFound : findByName(name, entry);
}

bool PXIMetadataDatabase::hasName(std::string_view name) const {
    return slotOf(name) != kAbsent;
}

bool PXIMetadataDatabase::hasTag(int tag) const {
    const char* name = metadataTagName(tag);
    return name != nullptr && hasName(name);
}

int PXIMetadataDatabase::removeByName(std::string_view name) {
    const auto it = m_byName.find(name);
    if (it == m_byName.end())
        return Status::MetadataNotFound;
    const std::size_t slot = it->second;
    // The name may be the removed entry's own: the index lets go of it before the entry goes.
    m_byName.erase(it);
    m_slots[slot].reset();
    m_order.remove(slot);
    ++m_removed;
    // Compacts once empty slots outnumber entries. Example: of 4 slots, a second removal makes 2 >
    // 2 false; a third makes 3 > 1 true and compacts. m_removed never exceeds the slot count, so
    // the subtraction cannot wrap.
    if (m_removed > m_slots.size() - m_removed)
        compact();
    return Status::Ok;
}

void PXIMetadataDatabase::compact() {
    std::size_t to = 0;
    for (std::size_t from = 0; from < m_slots.size(); ++from) {
        if (!m_slots[from])
            continue;
        if (to != from) {
            m_slots[to] = std::move(m_slots[from]);
            // Moving the pointer leaves the entry where it is, so the key still views that entry's
            // name; only its slot changes.
            m_byName.find(m_slots[to]->name())->second = to;
        }
        ++to;
    }
    m_slots.erase(m_slots.begin() + std::ptrdiff_t(to), m_slots.end());
    m_order.resetAllLive(to);
    m_removed = 0;
}

int PXIMetadataDatabase::removeByTag(int tag) {
    const char* name = metadataTagName(tag);
    return name == nullptr ? Status::MetadataNotFound : removeByName(name);
}

int PXIMetadataDatabase::removeAll() {
    // The keys view the entries' names, so the index is cleared before any entry is deleted.
    m_byName.clear();
    // Popping from the back deletes the entries last first.
    while (!m_slots.empty())
        m_slots.pop_back();
    m_order.truncate(0);
    m_removed = 0;
    return Status::Ok;
}

int PXIMetadataDatabase::adopt(std::unique_ptr<PXIMetadataEntry> entry) {
    // The new entry's slot is the current end; it is the point every undo below shrinks back to.
    const std::size_t slot = m_slots.size();
    const int status = statusOfVoid([&] {
        m_slots.push_back(nullptr);
        m_order.append();
        // The key views the name inside the held entry, whose address stays the same after it
        // moves into m_slots.
        m_byName.emplace(entry->name(), slot);
    });
    if (status != Status::Ok) {
        // Undoes whichever steps were made; shrinking allocates nothing.
        m_slots.erase(m_slots.begin() + std::ptrdiff_t(slot), m_slots.end());
        m_order.truncate(slot);
        return status;
    }
    // The entry moves in only after every step has succeeded; on failure it is destroyed with the
    // parameter.
    m_slots.back() = std::move(entry);
    return Status::Ok;
}

int PXIMetadataDatabase::add(const PXIMetadataEntry& entry) {
    if (hasName(entry.name()))
        return Status::MetadataDuplicateName;
    // Only the block is guarded: the entry's own copy throws PXUtilException(NoMemory), which
    // the caller gets.
    std::unique_ptr<PXIMetadataEntry> copy(new (std::nothrow) PXIMetadataEntry(entry));
    if (!copy)
        return Status::NoMemory;
    return adopt(std::move(copy));
}

int PXIMetadataDatabase::add(PXIMetadataEntry&& entry) {
    if (hasName(entry.name()))
        return Status::MetadataDuplicateName;
    std::unique_ptr<PXIMetadataEntry> held(new (std::nothrow) PXIMetadataEntry(std::move(entry)));
    if (!held)
        return Status::NoMemory;
    return adopt(std::move(held));
}

int PXIMetadataDatabase::merge(const PXIMetadataDatabase& other) {
    // Every name is checked before anything is added, so a duplicate leaves this database
    // unchanged.
    for (const auto& entry : other.m_slots) {
        if (entry != nullptr && hasName(entry->name()))
            return Status::MetadataDuplicateName;
    }
    // A database merged into itself stops at the check above unless it is empty, so this never
    // walks a list it is growing. Empty slots are entries already removed.
    for (const auto& entry : other.m_slots) {
        if (entry == nullptr)
            continue;
        const int status = add(*entry);
        if (status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
