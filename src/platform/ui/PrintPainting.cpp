#include "platform/ui/PrintPainting_internal.h"

#include "platform/memory/AddressRoom.h"
#include "platform/ui/Ui_internal.h"

namespace Parvix::platform::ui {

bool roomToPrint(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        return false;
    }
    // Measured on cairo 1.16, the peak over a page's paint, show and the document's end is twice
    // the picture's 32-bit image and a little: ours, and the copy recorded of it, then the copy
    // and the packed one the page is written from. A quarter of an image more and some room for
    // what the surface keeps besides leave a margin.
    constexpr double kBesides = 4 << 20;
    return addressRoomFor(double(picture.width) * double(picture.height) * 4 * 2.25 + kBesides);
}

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
