/*
 * Fills the geographic pages. The placement values are fixed and come from the image's geo
 * coordinates; the visible scene's corners and the cursor position come from the viewer. Points
 * get six decimals when the centre of the visible area looks like degrees and three otherwise.
 */
#include "plugin/ui/CImagePropDialog.h"
#include "plugin/ui/ImagePropPages_internal.h"

#include "image/geo/PXIGeoCoordinates.h"
#include "image/stage/PXIImageStage.h"
#include "support/util/PXCFormat.h"
#include "viewer/view/PXIViewer.h"

#include <cmath>

namespace Parvix {

namespace ui = platform::ui;

std::vector<ui::SheetField> geoInfoPage(const PXIImageStage& stage) {
    using Kind = ui::SheetField::Kind;
    namespace F = ImagePropField;
    std::vector<ui::SheetField> page{
        {.id = F::UpperLeftX, .kind = Kind::Static, .label = "Upper Left X:"},
        {.id = F::UpperLeftY, .kind = Kind::Static, .label = "Upper Left Y:"},
        {.id = F::GeoWidth, .kind = Kind::Static, .label = "Width:"},
        {.id = F::GeoHeight, .kind = Kind::Static, .label = "Height:"},
        {.id = F::XResolution, .kind = Kind::Static, .label = "X Resolution:"},
        {.id = F::YResolution, .kind = Kind::Static, .label = "Y Resolution:"},
        {.kind = Kind::Heading, .label = "Scene Information"},
        {.id = F::SceneUpperLeft, .kind = Kind::Static, .label = "Upper Left:"},
        {.id = F::SceneLowerRight, .kind = Kind::Static, .label = "Lower Right:"},
        {.id = F::Cursor, .kind = Kind::Static, .label = "Cursor:"},
    };
    // An image without geo coordinates leaves every value blank and shows only the labels.
    const PXIGeoCoordinates* geo = stage.geoCoordinates();
    if (!geo)
        return page;
    const double values[] = {geo->x(),
                             geo->y(),
                             stage.width() * geo->xResolution(),
                             stage.height() * geo->yResolution(),
                             geo->xResolution(),
                             geo->yResolution()};
    // The values fill the first six fields in order, so the list above must keep Upper Left X
    // through Y Resolution at its start. Width and height are the pixel counts times the
    // resolution.
    for (std::size_t i = 0; i < std::size(values); ++i)
        page[i].text = cFormat("%f", values[i]);
    return page;
}

namespace {

// Degrees when the centre of the visible bounds is within 1000 in both axes; larger numbers are
// metres or feet.
bool geoPageShowsDegrees(PXPointD lowerLeft, PXPointD upperRight) {
    // Example: a centre of (-122.4, 37.8) counts as degrees, while a centre of (500000, 4000000)
    // is over 1000 and prints with three decimals.
    return std::fabs((lowerLeft.x + upperRight.x) / 2.0) < 1000.0 &&
           std::fabs((lowerLeft.y + upperRight.y) / 2.0) < 1000.0;
}

} // namespace

std::string geoPointText(PXPointD point, bool degrees) {
    return degrees ? cFormat("%.6f,%.6f", point.x, point.y)
                   : cFormat("%.3f,%.3f", point.x, point.y);
}

void showGeoSceneFields(ui::PropertySheet& sheet, const PXIViewer& viewer) {
    if (!viewer.hasImage() || !viewer.geoCoordinates())
        return;
    PXPointD lowerLeft;
    PXPointD upperRight;
    viewer.visibleGeoBounds(lowerLeft, upperRight);
    const bool degrees = geoPageShowsDegrees(lowerLeft, upperRight);
    // The lower-left and upper-right bounds are recombined into the upper-left and lower-right
    // corners that the fields show.
    sheet.setText(ImagePropField::SceneUpperLeft,
                  geoPointText({lowerLeft.x, upperRight.y}, degrees));
    sheet.setText(ImagePropField::SceneLowerRight,
                  geoPointText({upperRight.x, lowerLeft.y}, degrees));
}

std::string geoCursorText(const PXIViewer& viewer, PXPoint point) {
    if (!viewer.hasImage() || !viewer.geoCoordinates())
        return {};
    PXPointD lowerLeft;
    PXPointD upperRight;
    viewer.visibleGeoBounds(lowerLeft, upperRight);
    // Uses the same degrees test as the scene fields, so the cursor and the corners print with one
    // precision.
    return cutUtf8(
        geoPointText(viewer.windowToGeoPoint(point), geoPageShowsDegrees(lowerLeft, upperRight)),
        63);
}

} // namespace Parvix
