#pragma once

#include "support/path/PXFilePath.h"

namespace Parvix {

// The extension of the world file that belongs to an image: the first and last character of the
// image's extension and 'w' ('W' when both are upper-case ASCII letters), so tif gives tfw and
// TIF gives TFW; "xxx" when the extension has fewer than two characters. `out` receives three
// characters and a NUL. 0, or Status::NoOutputBuffer without `out`.
[[nodiscard]] int worldFileExtension(const PXFilePath& imagePath, char* out);

// The world file of the image at `imagePath`: the path with that extension in place of its own.
// 0, or Status::NoMemory when memory runs out.
[[nodiscard]] int worldFilePathOf(const PXFilePath& imagePath, PXFilePath& out);

} // namespace Parvix
