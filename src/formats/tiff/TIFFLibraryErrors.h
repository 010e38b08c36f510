#pragma once

#include <tiffio.h>

#include <cstdarg>

namespace Parvix {

// What libtiff reports on one file, recorded by that file's own handlers: they only record and
// return, so nothing throws or jumps through libtiff's frames, and a reader and a writer on two
// threads never see each other's errors. The owner takes the record after each libtiff call.
class TIFFLibraryErrors {
public:
    // `code` is the status a recorded error stands for.
    explicit TIFFLibraryErrors(int code) : m_code(code) {}

    // Makes this record the user data of both handlers of the options.
    void install(TIFFOpenOptions* options);

    // 0 while nothing was recorded since the last clear.
    int error() const { return m_error; }
    const char* message() const { return m_message; }
    void clear() {
        m_error = 0;
        m_message[0] = '\0';
    }

private:
    static int onError(TIFF*, void* self, const char* module, const char* format, va_list args);
    static int onWarning(TIFF*, void*, const char*, const char*, va_list);

    int m_code;
    int m_error = 0;
    char m_message[1024] = {};
};

} // namespace Parvix
