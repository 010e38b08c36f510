#pragma once

#include "platform/ui/DrawContext.h"

namespace Parvix {

// Bitmap 205, the tool buttons' pictures: a strip of 13 x 13 cells, cell i at x = 13 i. Our own
// glyphs, drawn once on first use (blue, green, red bytes): 0 zoom in, 1 zoom out, 3 pan,
// 4 fit, 5 properties, 6 help, 9 measure; the other cells are blank.
const platform::ui::Picture& toolBarBitmap();

inline constexpr int kToolCellSize = 13;
inline constexpr int kToolCellCount = 13;
// The cells' background, also the face of the tool bar and its buttons; the glyphs' colour
// shares no bit with it, so a glyph merged by OR into the face still shows, paler.
inline constexpr platform::ui::Colour kToolFace{0xC0, 0xC0, 0xC0};
inline constexpr platform::ui::Colour kToolGlyph{0x10, 0x10, 0x30};

} // namespace Parvix
