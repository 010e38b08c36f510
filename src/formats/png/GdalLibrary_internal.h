#pragma once

namespace Parvix {

// Test hook: called by openGdalRaster once the file is open and checked, just before GDAL opens
// it. Null for none.
void setBeforeGdalOpenHook(void (*hook)());

} // namespace Parvix
