#pragma once

#include "image/metadata/PXIMetadataEntry.h"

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
    // Empty, then a merge of the other; the merge's status is not reported.
    PXIMetadataDatabase(const PXIMetadataDatabase& other);
    PXIMetadataDatabase& operator=(const PXIMetadataDatabase&) = delete;
    virtual ~PXIMetadataDatabase();

    int count() const { return static_cast<int>(m_entries.size()); }

    // `entry` is set to null first; 50503 when there is no such entry.
    [[nodiscard]] int entryAt(int index, const PXIMetadataEntry*& entry) const;
    [[nodiscard]] int findByName(std::string_view name, const PXIMetadataEntry*& entry) const;
    [[nodiscard]] int findByTag(int tag, const PXIMetadataEntry*& entry) const;
    bool hasName(std::string_view name) const;
    bool hasTag(int tag) const;

    // Deletes the entry and closes the gap, keeping the order of the others; 50503 when absent.
    [[nodiscard]] int removeByName(std::string_view name);
    [[nodiscard]] int removeByTag(int tag);
    // Deletes every entry, last first. Answers 0.
    int removeAll();

    // Appends a copy of the entry; 50504 (nothing changes) when its name is present, 8 when the
    // copy cannot be held. PXUtilException 8 from the entry's own copy passes through.
    [[nodiscard]] int add(const PXIMetadataEntry& entry);
    // Appends copies of all the other's entries in their order. Nothing is added when any of
    // them fails the check (50501 for a null entry, 50504 for a name already here); otherwise
    // they are added one by one and the first failing add stops the merge.
    [[nodiscard]] int merge(const PXIMetadataDatabase& other);

private:
    const PXIMetadataEntry* find(std::string_view name) const;

    std::vector<std::unique_ptr<PXIMetadataEntry>> m_entries;
    // Every entry by its name (the key views the entry's own name). Record streams from outside
    // may hold many thousands of entries; the index keeps adding them linear.
    std::unordered_map<std::string_view, const PXIMetadataEntry*> m_byName;
};

} // namespace Parvix
