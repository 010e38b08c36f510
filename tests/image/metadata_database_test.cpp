/*
 * Checks PXIMetadataEntry, PXIMetadataDatabase and the tag table. Entries are checked for their
 * shapes (a scalar is also a vector and an array), their value sizes per type, and the statuses
 * their constructors throw through PXUtilException. Entries and database copies keep their own
 * copies of texts. For the database, an add refuses duplicate names, a remove followed by an add
 * moves the entry to the end, a merge adds all or nothing, and a copy is independent and either
 * whole or fails with NoMemory. A long randomized sequence of removals and adds is matched against
 * a plain vector of names.
 */
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/metadata/PXIMetadataDatabase.h"
#include "image/metadata/PXIMetadataTagTable.h"
#include "support/fixtures/AllocationProbe.h"
#include "support/fixtures/MetadataEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::entryNames;

// The address passed is that of the parameter, which dies on return, so later reads of the value
// rely on the entry holding its own copy.
PXIMetadataEntry uint32Entry(const std::string& name, std::uint32_t value) {
    return PXIMetadataEntry(name, PXMetadataUInt32, &value);
}

// On null the failure is recorded and 0 returned, so a missing entry fails the test instead of
// crashing it.
std::uint32_t uint32Of(const PXIMetadataEntry* entry) {
    EXPECT_NE(entry, nullptr);
    return entry == nullptr ? 0 : *static_cast<const std::uint32_t*>(entry->scalarData());
}

// Entry i holds the value i, e.g. {"A", "B"} gives A = 0 and B = 1, which the duplicate test
// relies on.
PXIMetadataDatabase databaseOf(const std::vector<std::string>& names) {
    PXIMetadataDatabase database;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(database.add(uint32Entry(names[i], std::uint32_t(i))), Status::Ok);
    return database;
}

// Built with 0 dimensions and no dimension array, the entry is a scalar that also counts as a
// vector of length 1 and as an array.
TEST(MetadataEntry, Shapes) {
    const double value = 2.5;
    const PXIMetadataEntry scalar("s", PXMetadataFloat64, &value, 0, nullptr);
    EXPECT_TRUE(scalar.isScalar());
    EXPECT_TRUE(scalar.isVector());
    EXPECT_TRUE(scalar.isArray());
    int length = -1;
    ASSERT_NE(scalar.vectorData(length), nullptr);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(*static_cast<const double*>(scalar.scalarData()), 2.5);

    const std::vector<std::uint8_t> lut(3 * 256, 7);
    const int dimensions[] = {3, 256};
    const PXIMetadataEntry table("lut", PXMetadataUInt8, lut.data(), 2, dimensions);
    // With two dimensions the entry is only an array. vectorData and scalarData return null, and
    // the data size is 3 * 256 * 1 = 768 bytes.
    EXPECT_FALSE(table.isScalar());
    EXPECT_FALSE(table.isVector());
    EXPECT_TRUE(table.isArray());
    length = -1;
    EXPECT_EQ(table.vectorData(length), nullptr);
    EXPECT_EQ(length, -1) << "length is left alone for a non-vector";
    EXPECT_EQ(table.scalarData(), nullptr);
    int numDimensions = 0;
    const int* lengths = nullptr;
    const auto* data = static_cast<const std::uint8_t*>(table.arrayData(numDimensions, lengths));
    ASSERT_EQ(numDimensions, 2);
    EXPECT_EQ(lengths[0], 3);
    EXPECT_EQ(lengths[1], 256);
    EXPECT_EQ(data[767], 7);
    EXPECT_EQ(table.dataSize(), 768u);

    const int emptyLengths[] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0};
    // Null data is accepted here because a zero length means no values, even though the other
    // lengths would overflow any product.
    EXPECT_EQ(PXIMetadataEntry("e", PXMetadataFloat64, nullptr, 4, emptyLengths).dataSize(), 0u)
        << "a length of 0 empties the entry even beside lengths whose product would not fit";

    const std::int16_t values[] = {-1, 2, -3};
    // Passing a count without dimensions gives a vector of 3 int16 values, so the data size is 3 *
    // 2 = 6 bytes.
    const PXIMetadataEntry vector("v", PXMetadataInt16, values, 3);
    EXPECT_TRUE(vector.isVector());
    EXPECT_FALSE(vector.isScalar());
    EXPECT_EQ(vector.dataSize(), 6u);
    EXPECT_EQ(static_cast<const std::int16_t*>(vector.vectorData(length))[2], -3);
    EXPECT_EQ(length, 3);
}

TEST(MetadataEntry, ValueSizes) {
    const struct {
        int type;
        std::size_t size;
    } cases[] = {{PXMetadataUInt8, 1},
                 {PXMetadataInt8, 1},
                 {PXMetadataUInt16, 2},
                 {PXMetadataInt16, 2},
                 {PXMetadataUInt32, 4},
                 {PXMetadataInt32, 4},
                 {PXMetadataFloat32, 4},
                 {PXMetadataFloat64, 8},
                 {PXMetadataAscii, sizeof(char*)},
                 {0, 0},
                 {7, 0},
                 {8, 0},
                 {12, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(metadataValueSize(c.type), c.size) << "type " << c.type;
    const std::uint8_t bytes[4] = {};
    // With an unknown type each value has size 0, so four values still give a data size of 0.
    EXPECT_EQ(PXIMetadataEntry("x", 7, bytes, 4).dataSize(), 0u) << "7 is no value type";
}

TEST(MetadataEntry, BadArgumentsThrowTheirStatus) {
    // Runs the given constructor call and returns the status of a thrown PXUtilException, or 0
    // when nothing is thrown.
    const auto statusOf = [](auto make) {
        try {
            make();
        } catch (const PXUtilException& e) {
            return e.status();
        }
        return 0;
    };
    const int negative[] = {2, -1};
    const int none = 0;
    EXPECT_EQ(statusOf([&] { PXIMetadataEntry("x", PXMetadataUInt8, &none, 2, negative); }),
              Status::OutOfRange);
    // Tag 136 is not in the table, so this constructor has no name to give and throws
    // NullArgument.
    EXPECT_EQ(statusOf([&] { PXIMetadataEntry(136, PXMetadataUInt8, &none); }),
              Status::NullArgument)
        << "a tag the table does not hold has no name";
    EXPECT_EQ(statusOf([&] { PXIMetadataEntry("x", PXMetadataUInt8, nullptr, 4); }),
              Status::NullArgument);
    const char* texts[] = {"a", nullptr};
    EXPECT_EQ(statusOf([&] { PXIMetadataEntry("x", PXMetadataAscii, texts, 2); }),
              Status::NullArgument);
    // A count of 0 needs no data, so null data does not throw.
    EXPECT_EQ(statusOf([&] { PXIMetadataEntry("x", PXMetadataUInt8, nullptr, 0); }), 0)
        << "no values need no data";
}

TEST(MetadataEntry, TagConstructorsUseTheTableName) {
    const std::uint32_t width = 1024;
    const PXIMetadataEntry entry(113, PXMetadataUInt32, &width);
    EXPECT_EQ(entry.name(), "IMAGE::WIDTH");
    // Tag 10000 is a table row with an empty name, so the entry gets "" rather than throwing as
    // tag 136 does.
    EXPECT_EQ(PXIMetadataEntry(10000, PXMetadataUInt32, &width).name(), "");
}

// The texts are overwritten and the original entry destroyed before the lookup, so the stored
// values can only come from copies made when the entry was built or copied.
TEST(MetadataEntry, TextsAreOwnedCopies) {
    PXIMetadataDatabase database;
    {
        std::string first = "first text";
        std::string second = "second";
        const char* texts[] = {first.c_str(), second.c_str()};
        auto entry =
            std::make_unique<PXIMetadataEntry>("USER::KEYWORDS", PXMetadataAscii, texts, 2);
        const PXIMetadataEntry copy(*entry);
        ASSERT_EQ(database.add(copy), Status::Ok);
        first.assign("overwritten");
        entry.reset();
    }
    const PXIMetadataEntry* stored = nullptr;
    // The name USER::KEYWORDS is found under tag 604.
    ASSERT_EQ(database.findByTag(604, stored), Status::Ok);
    int length = 0;
    const auto* texts = static_cast<const char* const*>(stored->vectorData(length));
    ASSERT_EQ(length, 2);
    EXPECT_STREQ(texts[0], "first text");
    EXPECT_STREQ(texts[1], "second");
    // The data size counts the two pointers, not the characters they point to.
    EXPECT_EQ(stored->dataSize(), 2 * sizeof(char*));

    // A database copy keeps readable texts of its own.
    const PXIMetadataDatabase copy(database);
    ASSERT_EQ(copy.findByTag(604, stored), Status::Ok);
    EXPECT_STREQ(static_cast<const char* const*>(stored->vectorData(length))[1], "second");
}

TEST(MetadataDatabase, AddFindAndDuplicates) {
    PXIMetadataDatabase database = databaseOf({"A", "B"});
    // The refused add leaves A holding 0 from databaseOf.
    EXPECT_EQ(database.add(uint32Entry("A", 99)), Status::MetadataDuplicateName);
    const PXIMetadataEntry* entry = nullptr;
    ASSERT_EQ(database.findByName("A", entry), Status::Ok);
    EXPECT_EQ(uint32Of(entry), 0u) << "a refused add leaves the present value";
    EXPECT_EQ(database.add(uint32Entry("a", 5)), Status::Ok) << "names are case-sensitive";
    EXPECT_EQ(entryNames(database), (std::vector<std::string>{"A", "B", "a"}));

    EXPECT_EQ(database.findByName("C", entry), Status::MetadataNotFound);
    EXPECT_EQ(entry, nullptr);
    EXPECT_FALSE(database.hasName("C"));
    EXPECT_FALSE(database.hasName(""));
    // Position 3 equals the count, so it is past the end, as is -1; both clear the output pointer.
    EXPECT_EQ(database.entryAt(3, entry), Status::MetadataNotFound);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(database.entryAt(-1, entry), Status::MetadataNotFound);
}

TEST(MetadataDatabase, ReplaceByRemoveThenAddMovesToTheEnd) {
    PXIMetadataDatabase database = databaseOf({"A", "B", "C"});
    ASSERT_EQ(database.removeByName("A"), Status::Ok);
    ASSERT_EQ(database.add(uint32Entry("A", 42)), Status::Ok);
    EXPECT_EQ(entryNames(database), (std::vector<std::string>{"B", "C", "A"}));
    const PXIMetadataEntry* entry = nullptr;
    ASSERT_EQ(database.findByName("A", entry), Status::Ok);
    EXPECT_EQ(uint32Of(entry), 42u);

    // The removed entry's own name may be what names it.
    ASSERT_EQ(database.entryAt(1, entry), Status::Ok);
    ASSERT_EQ(database.removeByName(entry->name()), Status::Ok);
    EXPECT_EQ(entryNames(database), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(database.entryAt(2, entry), Status::MetadataNotFound);
    EXPECT_EQ(database.removeByName("C"), Status::MetadataNotFound);

    EXPECT_EQ(database.removeAll(), Status::Ok);
    EXPECT_EQ(database.count(), 0);
    EXPECT_FALSE(database.hasName("A"));
}

TEST(MetadataDatabase, Merge) {
    PXIMetadataDatabase target = databaseOf({"X", "Y"});
    // X clashes, so neither P nor Q is added, even though they come before X in the source.
    EXPECT_EQ(target.merge(databaseOf({"P", "Q", "X"})), Status::MetadataDuplicateName);
    EXPECT_EQ(entryNames(target), (std::vector<std::string>{"X", "Y"})) << "a clash adds nothing";

    EXPECT_EQ(target.merge(databaseOf({"P", "Q"})), Status::Ok);
    EXPECT_EQ(entryNames(target), (std::vector<std::string>{"X", "Y", "P", "Q"}));

    // Merging a database into itself clashes on every name and leaves it as it was, while an empty
    // database merged into itself is Ok.
    EXPECT_EQ(target.merge(target), Status::MetadataDuplicateName);
    EXPECT_EQ(target.count(), 4) << "merging into itself changes nothing";
    PXIMetadataDatabase empty;
    EXPECT_EQ(empty.merge(empty), Status::Ok);
    EXPECT_EQ(empty.count(), 0);
}

TEST(MetadataDatabase, CopyIsIndependent) {
    PXIMetadataDatabase original = databaseOf({"A", "B", "C"});
    PXIMetadataDatabase copy(original);
    ASSERT_EQ(original.removeByName("B"), Status::Ok);
    EXPECT_EQ(entryNames(copy), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(copy.removeByName("A"), Status::Ok);
    EXPECT_EQ(entryNames(original), (std::vector<std::string>{"A", "C"}));
}

// A copy either is whole or is not made: memory running out at any step of it throws.
TEST(MetadataDatabase, CopyRunningOutOfMemoryThrows) {
    PXIMetadataDatabase original;
    for (const char* name : {"A", "B", "C"})
        ASSERT_EQ(original.add(PXIMetadataEntry(name, PXMetadataAscii, &name)), 0);
    bool whole = false;
    // Each pass lets one more allocation succeed before failing, so every failure point in the
    // copy is met in turn until a copy completes; 1000 bounds the loop.
    for (long grants = 0; !whole && grants < 1000; ++grants) {
        SCOPED_TRACE(grants);
        fixtures::failAllocationsAfter(grants);
        try {
            const PXIMetadataDatabase copy(original);
            // Failures stop before the checks, so the test framework's own allocations succeed.
            fixtures::stopFailingAllocations();
            EXPECT_EQ(entryNames(copy), entryNames(original)) << "a partial copy";
            whole = true;
        } catch (const PXUtilException& e) {
            fixtures::stopFailingAllocations();
            EXPECT_EQ(e.status(), Status::NoMemory);
        }
    }
    EXPECT_TRUE(whole);
}

// Removals leave gaps that are closed only now and then; every position must answer the entry a
// plain ordered list would hold, whatever mix of removals, replacements and adds came before.
TEST(MetadataDatabase, OrderMatchesAPlainListThroughGapsAndCompactions) {
    PXIMetadataDatabase database;
    std::vector<std::string> model;
    // A fixed-seed linear congruential generator makes the sequence of steps the same on every
    // run.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    const std::uint8_t value = 0;
    for (int step = 0; step < 3000; ++step) {
        // With only 97 names, most steps after the first few hit a name already present.
        const std::string name = "E" + std::to_string(next() % 97);
        const auto at = std::find(model.begin(), model.end(), name);
        if (at != model.end()) {
            // A present name is removed, and half the time it is added again at the end, which is
            // a replacement; otherwise the step is a plain add.
            ASSERT_EQ(database.removeByName(name), 0);
            model.erase(at);
            if (next() % 2 == 0)
                continue;
        }
        ASSERT_EQ(database.add(PXIMetadataEntry(name, PXMetadataUInt8, &value)), 0);
        model.push_back(name);
        if (step % 50 == 0) {
            // Comparing every 50 steps catches an order that goes wrong and later looks right
            // again.
            ASSERT_EQ(entryNames(database), model) << "after step " << step;
        }
    }
    EXPECT_EQ(entryNames(database), model);
    const PXIMetadataEntry* entry = nullptr;
    EXPECT_EQ(database.entryAt(database.count(), entry), Status::MetadataNotFound);
    EXPECT_EQ(entry, nullptr);
}

TEST(MetadataDatabase, ByTag) {
    PXIMetadataDatabase database;
    const std::uint32_t width = 640;
    // An entry added by name is found under that name's tag, 113.
    ASSERT_EQ(database.add(PXIMetadataEntry("IMAGE::WIDTH", PXMetadataUInt32, &width)), Status::Ok);
    const PXIMetadataEntry* entry = nullptr;
    ASSERT_EQ(database.findByTag(113, entry), Status::Ok);
    EXPECT_EQ(uint32Of(entry), 640u);
    EXPECT_TRUE(database.hasTag(113));
    EXPECT_FALSE(database.hasTag(114));
    EXPECT_EQ(database.findByTag(114, entry), Status::MetadataNotFound);
    // 5000 is not a tag in the table, so lookups and removals report MetadataNotFound.
    EXPECT_EQ(database.findByTag(5000, entry), Status::MetadataNotFound);
    EXPECT_EQ(entry, nullptr);
    EXPECT_FALSE(database.hasTag(5000));
    EXPECT_EQ(database.removeByTag(5000), Status::MetadataNotFound);
    EXPECT_EQ(database.removeByTag(113), Status::Ok);
    EXPECT_EQ(database.count(), 0);
}

TEST(MetadataTagTable, Rows) {
    const struct {
        int tag;
        const char* name;
    } known[] = {{0, "(invalid)"},
                 {1, ""},
                 {10, "IMAGE::SOM"},
                 {11, "IMAGE::EOM"},
                 {113, "IMAGE::WIDTH"},
                 {137, "IMAGE::WKT"},
                 {417, "IMG::PROJECTION:ZONE"},
                 {903, "IMAGE::STATISTICS:STANDARD_DEVIATION"},
                 {10000, ""}};
    // Tag 0 is named "(invalid)", and tags 1 and 10000 are rows with empty names, unlike unknown
    // tags, which give null.
    for (const auto& row : known) {
        ASSERT_NE(metadataTagName(row.tag), nullptr) << row.tag;
        EXPECT_STREQ(metadataTagName(row.tag), row.name);
    }
    for (const int unknown : {-1, 5, 136, 143, 5000})
        EXPECT_EQ(metadataTagName(unknown), nullptr) << unknown;

    const auto table = metadataTagTable();
    EXPECT_EQ(table.size(), 95u);
    std::set<int> tags;
    std::set<std::string> names;
    for (const PXIMetadataTagInfo& row : table) {
        EXPECT_TRUE(tags.insert(row.tag).second) << "tag " << row.tag << " twice";
        // Empty names are skipped because several rows, such as 1 and 10000, share them.
        if (*row.name != '\0') {
            EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        }
    }
}

} // namespace
} // namespace Parvix
