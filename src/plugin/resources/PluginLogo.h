#pragma once

#include "platform/ui/DrawContext.h"

namespace Parvix {

// The logo bitmap: our own picture, drawn once on first use (blue, green, red bytes).
const platform::ui::Picture& pluginLogo();
// The colour the logo's window shows around the picture.
inline constexpr platform::ui::Colour kLogoBackground{255, 255, 255};

} // namespace Parvix
