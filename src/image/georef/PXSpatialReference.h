#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Parvix {

class PXMutex;

// Every use of GDAL's spatial-reference layer goes through these helpers or takes
// geoLibraryMutex() the same way: the mutex first, then this thread's numeric locale switched to
// "C", released in the reverse order. Text results are new copies; an empty optional is "none".

// The process-wide georeferencing mutex. It guards GDAL's spatial-reference and libgeotiff calls
// and the lookup caches; it is taken before any locale switch and before no other lock.
PXMutex& geoLibraryMutex();

// Configuration: plain calls, no lock, no locale switch.
int setGdalDataDirectory(const char* path);
// GDAL 3 links PROJ instead of loading it, so GDAL ignores this option; it is still kept and
// checked (checkProjectionOptions) so that a configuration is judged the same way everywhere.
int setProjectionLibraryFile(const char* path);
// PROJ's data folder. The environment alone would reach only PROJ contexts made later, and PROJ 9
// prefers PROJ_DATA to PROJ_LIB: both variables are set (setenv, which copies) and the folder is
// added to those PROJ may take files from (addProjDataFolder; an absolute one only), which
// contexts that exist already use too. 1 when the text is
// null, does not fit the environment's 512-byte entry, or the environment refuses it.
[[nodiscard]] int setProjLibEnvironment(const char* path);
// PROJ's data folder through the folders PROJ may take files from alone (addProjDataFolder),
// leaving the environment as it is: the environment may not change while other threads read it.
// 1 for a null text.
[[nodiscard]] int setProjSearchPath(const char* path);
// Status::GeoGdalDataNotSet when GDAL_DATA is set and names no existing folder. Unset is no
// failure: GDAL then uses the data it was installed with.
[[nodiscard]] int checkGdalDataOption();
// checkGdalDataOption, then Status::GeoProjLibraryNotSet when PROJSO is set and names no existing
// path. Unset is no failure: PROJ is linked in and finds its own database.
[[nodiscard]] int checkProjectionOptions();

// Coordinate-system text from a file or a server, in any form GDAL's user input takes (WKT,
// PROJJSON, PROJ strings, "EPSG:n", "CRS:84", "WGS84", the OGC URNs and URLs), GDAL being told
// to open neither files (a file's name as the input) nor network resources.
// Status::GeoUserInputInvalid when no coordinate system results; Status::GeoSystemNamesFile,
// before GDAL sees it, for text that names a grid or init file (screenCoordinateSystem), which
// GDAL's own options do not stop. Every other import here and in the position converter screens
// its text the same way.
[[nodiscard]] int wktFromUserInput(const char* input, std::optional<std::string>& wkt);
// An image's own coordinate-system text (a Wavix file's IMAGE::WKT), made the WKT every import
// reads: WKT stays as it is written; any other form (PROJJSON, a PROJ string, "EPSG:n") is read
// as wktFromUserInput reads it, and `wkt` is its WKT. `wkt` is the text as written when it is WKT,
// when it names a file (Status::GeoSystemNamesFile: every import refuses it, so that whoever
// shows the image can tell why it has no coordinate system) and when GDAL reads no system from it
// (every import then finds none, as of WKT GDAL cannot read). Status::Ok, that one,
// Status::NoMemory or the status wktFromUserInput gives.
[[nodiscard]] int wktOfImageSystem(const char* text, std::optional<std::string>& wkt);
// The EPSG code the WKT's root names (-1 for none) and whether the WKT is exactly that code's
// definition. Status::NullPointer for a null WKT; Status::GeoWktUnusable when the WKT names no
// EPSG code or its code has no definition.
[[nodiscard]] int epsgFromWkt(const char* wkt, int& code, bool& exact);
// epsgFromWkt with code -1 unless the WKT is exactly its EPSG definition.
[[nodiscard]] int exactEpsgFromWkt(const char* wkt, int& code);
// Status::GeoEpsgCodeInvalid when the code has no valid definition.
[[nodiscard]] int wktFromEpsgCode(unsigned short code, std::optional<std::string>& wkt);
// The coordinate system's name, cut to size - 1 bytes and always ending in a zero byte.
// Status::GeoWktUnusable when the WKT cannot be read or has no name.
[[nodiscard]] int wktRootName(const char* wkt, char* buffer, std::size_t size);
// The angular unit's name of a geographic system, else the linear unit's; Status::Failure when
// there is none, Status::GeoWktUnusable when the WKT cannot be read.
[[nodiscard]] int wktUnitName(const char* wkt, char* buffer, std::size_t size);

} // namespace Parvix
