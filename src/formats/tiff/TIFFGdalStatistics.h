#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Parvix {

// The band statistics GDAL keeps in its metadata tag (42112), an XML text such as
//   <GDALMetadata><Item name="STATISTICS_MINIMUM" sample="0">100</Item>...</GDALMetadata>
// One minimum and one maximum per band of `bands` into the outputs, found only when the text
// is well-formed and gives both, as numbers, for every band (items of another domain do not
// count). Anything else leaves found false; Status::NoMemory when the parser cannot be made.
[[nodiscard]] int readGdalStatistics(std::string_view xml, std::uint16_t bands,
                                     std::vector<double>& minimum, std::vector<double>& maximum,
                                     bool& found);

} // namespace Parvix
