#pragma once

#include "support/path/PXFilePath.h"

namespace Parvix {

// The folder `name` (gdal, proj, doc) of the plug-in's install folder: the local machine's
// InstallPath, else the folder of the library that registered the control's class. The folder
// must exist. Status::PluginRegistry when neither names it.
[[nodiscard]] int findInstallPath(const char* name, PXFilePath& folder);

// Hands the georeferencing library the install folder's data folders (GDAL's "gdal", PROJ's
// "proj"); without them the system's own data serve, which is no failure. Runs once per process,
// before any viewer of the plug-in has workers that could be calling GDAL: later calls answer the
// first's status. No library is ever loaded from a folder a setting names.
[[nodiscard]] int setUpGeoreferencingData();

} // namespace Parvix
