#pragma once

#include <string_view>

namespace Parvix {

// Coordinate-system text from a file, a sidecar or a server, looked at before GDAL or PROJ sees
// it: PROJ opens the grid and init files such text names (through any path, a FIFO included, and
// over the network where it may) while the text is imported or a transformation is built from it.
// Refused: a PROJ parameter that names a file ("nadgrids", "geoidgrids", "grids" and the others
// ending in "grids", "init", "file", "model") in any text, which covers PROJ strings, WKT 1's
// PROJ4 extension and method names that PROJ reads as PROJ strings; WKT 1's PROJ4_GRIDS extension
// and WKT 2's PARAMETERFILE; in PROJJSON (any text from its first '{' on), the same in its decoded
// strings and any parameter whose value is a string (a file name there). Grids and init files
// named bare are kept ("nadgrids=BETA2007.gsb", "@conus,@alaska", "@null", "init=epsg:4326"):
// PROJ looks for those in its search paths alone, which guardProjFiles keeps to its data folders.
// A name with a folder in it (absolute, "./", "../", "~/", a backslash or a drive letter), which
// PROJ opens as it stands, is refused. Status::Ok, or Status::GeoSystemNamesFile.
[[nodiscard]] int screenCoordinateSystem(std::string_view text);

} // namespace Parvix
