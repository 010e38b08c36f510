#pragma once

#include "image/metadata/PXIMetadataEntry.h"
#include "image/metadata/PXLiveOrder_internal.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Parvix {

// An image's metadata: entries in insertion order, no two of one name (names compare byte for
// byte). The database owns its entries: it copies every entry it is given, and an entry it hands
// out stays valid until that entry is removed or the database is destroyed. There is no update:
// a value is replaced by removing its entry and adding a new one, which moves it to the end.
// Operations by tag act on the name the tag table gives the tag; an unknown tag finds nothing.
class PXIMetadataDatabase {
public:
    PXIMetadataDatabase() = default;
    // Empty, then a merge of the other. A copy that cannot be whole is no copy: exhausted
    // memory throws PXUtilException(Status::NoMemory).
    PXIMetadataDatabase(const PXIMetadataDatabase& other);
    PXIMetadataDatabase& operator=(const PXIMetadataDatabase&) = delete;
    virtual ~PXIMetadataDatabase();

    int count() const { return static_cast<int>(m_slots.size() - m_removed); }

    // `entry` is set to null first; Status::MetadataNotFound when there is no such entry.
    [[nodiscard]] int entryAt(int index, const PXIMetadataEntry*& entry) const;
    [[nodiscard]] int findByName(std::string_view name, const PXIMetadataEntry*& entry) const;
    [[nodiscard]] int findByTag(int tag, const PXIMetadataEntry*& entry) const;
    bool hasName(std::string_view name) const;
    bool hasTag(int tag) const;

    // Deletes the entry and closes the gap, keeping the order of the others;
    // Status::MetadataNotFound when absent.
    [[nodiscard]] int removeByName(std::string_view name);
    [[nodiscard]] int removeByTag(int tag);
    // Deletes every entry, last first. Answers 0.
    int removeAll();

    // Appends a copy of the entry; Status::MetadataDuplicateName (nothing changes) when its name
    // is present, Status::NoMemory when the copy cannot be held. PXUtilException(NoMemory) from
    // the entry's own copy passes through.
    [[nodiscard]] int add(const PXIMetadataEntry& entry);
    // The same, taking the entry over instead of copying it once its name is found free (the
    // caller's entry is then spent, also when the add fails), so that a large entry read from a
    // file is never held twice.
    [[nodiscard]] int add(PXIMetadataEntry&& entry);
    // Appends copies of all the other's entries in their order. Nothing is added when any of
    // them fails the check (Status::MetadataDuplicateName for a name already here; a database
    // never holds a null entry); otherwise they are added one by one and the first failing add
    // stops the merge.
    [[nodiscard]] int merge(const PXIMetadataDatabase& other);

private:
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    // The slot of the named entry, or kAbsent.
    std::size_t slotOf(std::string_view name) const;
    int adopt(std::unique_ptr<PXIMetadataEntry> entry);
    // Closes every gap at once, keeping the order.
    void compact();

    // Entries in insertion order; a removed entry leaves an empty slot until the next compaction,
    // so that a stream replacing the same names over and over costs time in proportion to its
    // length, not its square.
    std::vector<std::unique_ptr<PXIMetadataEntry>> m_slots;
    // Empty slots in m_slots; compaction keeps them fewer than the entries.
    std::size_t m_removed = 0;
    // Which slots hold entries, for entryAt while there are gaps.
    PXLiveOrder m_order;
    // Every entry's slot by its name (the key views the entry's own name).
    std::unordered_map<std::string_view, std::size_t> m_byName;
};

} // namespace Parvix
