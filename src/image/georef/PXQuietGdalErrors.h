#pragma once

#include <cpl_error.h>

namespace Parvix::georef {

// GDAL reports refused input through its error handler; the statuses tell the caller, so the
// messages stay off the terminal while this thread works under the scope (GDAL's handler stack
// is per thread).
class QuietGdalErrors {
public:
    QuietGdalErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    QuietGdalErrors(const QuietGdalErrors&) = delete;
    QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
};

} // namespace Parvix::georef
