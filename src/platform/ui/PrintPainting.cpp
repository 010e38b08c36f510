#include "platform/ui/PrintPainting_internal.h"

#include "platform/ui/Ui_internal.h"

namespace Parvix::platform::ui {

bool paintPicture(cairo_t* cr, Point at, const Picture& picture) {
    if (picture.bits == nullptr || picture.width <= 0 || picture.height <= 0 ||
        (picture.bands != 1 && picture.bands != 3)) {
        return false;
    }
    SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        return false;
    }
    {
        DrawContext dc(image.get(), Rect{0, 0, picture.width, picture.height});
        dc.blit(picture, Rect{0, 0, picture.width, picture.height}, {0, 0});
    }
    cairo_save(cr);
    cairo_set_source_surface(cr, image.get(), at.x, at.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    // A paint of the unextended image rather than the fill of a rectangle: a PDF surface
    // writes a rectangle as a clip with rounded coordinates, which cuts into the edge pixels.
    cairo_paint(cr);
    cairo_restore(cr);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

} // namespace Parvix::platform::ui
