#pragma once

#include "viewer/view/PXViewTypes.h"

#include <optional>
#include <string>

namespace Parvix::host {

// A view to show in place of the fitted one (in the window or the snapshot, and what is saved or
// printed): the centre in fractions of the image and the magnification.
struct ViewerView {
    double centreX = 0.5;
    double centreY = 0.5;
    double magnification = 1.0;
};

// tellura-view [FILE] [--synthetic WxH] [--headless --snapshot OUT.png --size WxH]
//   [--headless --save-as OUT.EXT | --print-pdf OUT.pdf] [--view CX,CY,MAG]
struct ViewerOptions {
    std::string file;
    std::optional<PXSize> synthetic;
    bool headless = false;
    std::string snapshot;
    PXSize size{1024, 768};
    std::string saveAs;
    std::string printPdf;
    std::optional<ViewerView> view;
};

// Null with a message in `error` for a command line that is not one of the above.
std::optional<ViewerOptions> parseViewerOptions(int argc, const char* const* argv,
                                                std::string& error);

} // namespace Parvix::host
