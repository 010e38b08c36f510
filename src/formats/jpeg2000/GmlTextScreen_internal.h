#pragma once

#include <string>
#include <string_view>

namespace Parvix {

// The GML of a GML-JP2 box as GDAL reads its coordinate systems (an srsName, a dictionary entry
// of the file's own), screened before GDAL sees it: every attribute value and every element's
// text, with XML's references decoded, goes through screenCoordinateSystem, as does the text as
// it is. Status::Ok; Status::GeoSystemNamesFile, with `refused` the text that names a file;
// Status::Failure for XML that cannot be read (GDAL's reader may take it, so it is not used
// either).
[[nodiscard]] int screenGmlTexts(std::string_view xml, std::string& refused);

} // namespace Parvix
