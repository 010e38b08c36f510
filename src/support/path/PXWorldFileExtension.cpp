/*
 * Derives the name of an image's world file from the image's own name. worldFileExtension builds
 * the three-character extension, and worldFilePathOf puts it in place of the image's extension,
 * turning a thrown PXUtilException into its status.
 */
#include "support/path/PXWorldFileExtension.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"

#include <cstring>

namespace Parvix {

namespace {

bool isUpperAscii(char c) {
    return c >= 'A' && c <= 'Z';
}

} // namespace

int worldFileExtension(const PXFilePath& imagePath, char* out) {
    if (!out)
        return Status::NoOutputBuffer;
    const char* extension = imagePath.extension();
    const std::size_t length = std::strlen(extension);
    // An empty or one-character extension gives xxx; the four-byte copy brings the NUL along.
    if (length < 2) {
        std::memcpy(out, "xxx", 4);
        return Status::Ok;
    }
    const char first = extension[0];
    const char last = extension[length - 1];
    out[0] = first;
    out[1] = last;
    // tIf gives tfw, because both letters must be upper case for W.
    out[2] = isUpperAscii(first) && isUpperAscii(last) ? 'W' : 'w';
    out[3] = '\0';
    return Status::Ok;
}

int worldFilePathOf(const PXFilePath& imagePath, PXFilePath& out) {
    char extension[4];
    if (const int status = worldFileExtension(imagePath, extension))
        return status;
    try {
        out = imagePath.withExtension(extension);
    } catch (const PXUtilException& e) {
        return e.status();
    }
    return Status::Ok;
}

} // namespace Parvix
