#pragma once

namespace Parvix {

// Makes libgeotiff's tags known to every TIFF opened afterwards. libtiff keeps the tag extender
// in a process-wide variable, so every TIFF this system opens calls this first: the one
// registration then happens before any open on any thread.
void registerGeoTiffTags();

} // namespace Parvix
