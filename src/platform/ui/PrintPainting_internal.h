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

} // namespace Parvix::platform::ui
