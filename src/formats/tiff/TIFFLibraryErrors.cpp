/*
 * Connects libtiff's per-file error and warning callbacks to a TIFFLibraryErrors record. An error
 * stores the owner's status code and a formatted message; a warning is dropped.
 */
#include "formats/tiff/TIFFLibraryErrors.h"

#include <cstdio>

namespace Parvix {

void TIFFLibraryErrors::install(TIFFOpenOptions* options) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TIFFLibraryErrors::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TIFFLibraryErrors::onWarning, this);
}

int TIFFLibraryErrors::onError(TIFF*, void* self, const char* module, const char* format,
                               va_list args) {
    auto* errors = static_cast<TIFFLibraryErrors*>(self);
    if (!errors)
        return 1;
    errors->m_error = errors->m_code;
    char* out = errors->m_message;
    const std::size_t size = sizeof errors->m_message;
    // The module name goes first. The formatted text follows only when that prefix fit, and
    // vsnprintf truncates whatever exceeds the buffer.
    const int used = std::snprintf(out, size, "%s: ", module ? module : "");
    if (used >= 0 && std::size_t(used) < size)
        std::vsnprintf(out + used, size - std::size_t(used), format, args);
    return 1;
}

int TIFFLibraryErrors::onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

} // namespace Parvix
