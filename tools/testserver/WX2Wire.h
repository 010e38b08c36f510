#pragma once

#include "testserver/WireBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The server's own reading and writing of Wvxlet packages, written apart from the product's
// package classes so that a shared misreading shows as a disagreement.
namespace Parvix::testserver {

// Section types.
enum WX2SectionType : std::uint8_t {
    kWX2Header = 1,
    kWX2Trailer = 2,
    kWX2ImageProps = 3,
    kWX2Metadata = 4,
    kWX2SubbandGrid = 5,
    kWX2SubbandIndex = 6,
    kWX2BlockIndex = 7,
    kWX2BlocksNeeded = 8,
    kWX2CodeBlocksNeeded = 9,
    kWX2BlockHeader = 10,
    kWX2CodeBlock = 11,
};

// Appends FF, the type and the body.
void putSection(Bytes& out, std::uint8_t type, const Bytes& body);
// The header section (signature "wvxlet", version 3, value 0).
void putPackageHeader(Bytes& out);
void putPackageTrailer(Bytes& out);
// A string: 32-bit length n + 1, the text and a NUL.
void putWireString(Bytes& out, const std::string& text);

// A metadata record of unsigned 8-bit values: a scalar, or a vector.
struct WX2MetadataItem {
    std::string name;
    std::vector<std::uint8_t> values;
    bool scalar = false;
};
Bytes metadataBody(const std::vector<WX2MetadataItem>& items);

// A blocks-needed body: index and list widths picked as small as the values allow, the list as
// pairs of runs.
Bytes blocksNeededBody(std::uint32_t index, const std::vector<std::uint32_t>& ascending);

// One blocks-needed section of a request, its runs expanded.
struct WX2Need {
    std::uint8_t type = 0;
    std::uint32_t index = 0;
    std::vector<std::uint32_t> list;
};

// The type 8 and 9 sections of a request package; none with the reason in `error` for bytes
// that are not a request (a bad header or section, a run past `maxIndices` indices).
std::optional<std::vector<WX2Need>> parseWX2Request(const Bytes& request, std::uint64_t maxIndices,
                                                    std::string& error);

} // namespace Parvix::testserver
