#pragma once

#include <cstdint>
#include <span>

namespace Parvix {

// One row of the metadata tag table: the number by which code asks for a well-known entry, the
// entry's name, and a label for people that no operation reads.
struct PXIMetadataTagInfo {
    std::int32_t tag;
    const char* name;
    const char* description;
};

// The table's rows in their own order, which is the order of every search.
std::span<const PXIMetadataTagInfo> metadataTagTable();

// The name of the first row holding the tag, or null when no row does. Tags 1 and 10000 name
// the empty text.
const char* metadataTagName(int tag);

} // namespace Parvix
