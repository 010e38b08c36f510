#pragma once

#include "platform/ui/PropertySheet.h"
#include "viewer/view/PXViewTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Parvix {

class PXIImageStage;
class PXIMetadataDatabase;
class PXIPixel;
class PXIViewer;
class PXUrl;

// The fields of each property page, filled from what the image gives them; a page of a view
// shows its scene fields empty until showSceneFields or showGeoSceneFields runs.
std::vector<platform::ui::SheetField> imageAndRegionPage(const PXUrl& source,
                                                         const PXIImageStage* stage);
std::vector<platform::ui::SheetField> metadataPage(PXIImageStage& stage);
std::vector<platform::ui::SheetField> geoInfoPage(const PXIImageStage& stage);
// `bands` entries in each combo; the colour choices enabled only with a band selector.
std::vector<platform::ui::SheetField> bandsPage(std::uint16_t bands, bool hasBandSelector);

// The colour space as the Image and Region page names it: the scheme's name and " Alpha " when
// the pixel has an alpha band, or the multispectral text of an RGB image with more bands.
std::string colourSpaceText(const PXIPixel& pixel);
// The metadata as lines: each entry's name, then a line per row of its values, each value after
// three blanks; every line ends with "\n".
std::string metadataText(const PXIMetadataDatabase& database);
// The view's level, -log2 of the magnification with two decimals ("0.00", never "-0.00").
std::string levelText(double magnification);
// A map position: six decimals for degrees, three for larger (projected) numbers.
std::string geoPointText(PXPointD point, bool degrees);
// The map position under a window point of the viewer, with the decimals its view's bounds
// call for.
std::string geoCursorText(const PXIViewer& viewer, PXPoint point);

// The scene fields of the Image and Region page and of the Geo Info page for the viewer's view
// at `magnification`.
void showSceneFields(platform::ui::PropertySheet& sheet, const PXIViewer& viewer,
                     double magnification);
void showGeoSceneFields(platform::ui::PropertySheet& sheet, const PXIViewer& viewer);

} // namespace Parvix
