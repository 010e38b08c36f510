#pragma once

#include "platform/ui/DrawContext.h"
#include "platform/ui/UiGeometry.h"

#include <cairo.h>

#include <memory>

namespace Parvix::platform::ui {

struct CairoRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoRelease>;

// Paints the picture one user-space unit per picture pixel with its top-left at `at`, as one
// image without smoothing, so the page shows the picture's pixels exactly. False when cairo
// fails (the context then carries the error).
[[nodiscard]] bool paintPicture(cairo_t* cr, Point at, const Picture& picture);

// Whether there is room now to paint the picture on a page of a PDF or PostScript surface and to
// show that page. Those surfaces copy the picture as they record the paint and convert it again
// as they write the page, and do not all fail cleanly where memory runs out on the way: some of
// their allocations go unchecked, and a surface whose page failed crashes as it is destroyed. So
// a page is drawn only where the memory it takes can be had first.
[[nodiscard]] bool roomToPrint(const Picture& picture);

} // namespace Parvix::platform::ui
