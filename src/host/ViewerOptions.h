#pragma once

#include "viewer/view/PXViewTypes.h"

#include <optional>
#include <string>

namespace Parvix::host {

// tellura-view [FILE] [--synthetic WxH] [--headless --snapshot OUT.png --size WxH]
struct ViewerOptions {
    std::string file;
    std::optional<PXSize> synthetic;
    bool headless = false;
    std::string snapshot;
    PXSize size{1024, 768};
};

// Null with a message in `error` for a command line that is not one of the above.
std::optional<ViewerOptions> parseViewerOptions(int argc, const char* const* argv,
                                                std::string& error);

} // namespace Parvix::host
