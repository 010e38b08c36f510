#include "core/PXStatusText.h"

#include "core/PXStatus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace Parvix {

namespace {

struct Entry {
    int status;
    std::string_view words;
};

// Sorted by status. Several areas share the small numbers; the words of those are the
// plug-in's, which is what a person opening an image meets.
constexpr std::array kWords{
    Entry{Status::Failure, "the operation failed"},
    Entry{Status::PluginBadSource, "no usable image source was given"},
    Entry{Status::PluginNoImage, "the source yields no image"},
    Entry{Status::PluginRegistry, "the settings cannot be read or written"},
    Entry{Status::PluginNoViewer, "the viewer could not be set up"},
    Entry{Status::NoMemory, "out of memory"},
    Entry{Status::UrlNotFile, "the URL does not name a local file"},
    Entry{Status::LockNoKey, "the image is locked and no password was given"},
    Entry{Status::LockWrongPassword, "the password is not correct"},
    Entry{Status::WavixShortStream, "the Wavix file is truncated"},
    Entry{Status::WavixFileUnopenable, "the file cannot be opened"},
    Entry{Status::WavixUnknownGeneration, "the Wavix file is of an unknown generation"},
    Entry{Status::WavixNotRaster, "the file holds LiDAR data, not an image"},
    Entry{Status::JP2FileMissing, "the JPEG 2000 file does not exist"},
    Entry{Status::JP2FileNotOpened, "the JPEG 2000 file cannot be opened"},
    Entry{Status::ImageFormatUnknown, "the file is of no format this viewer reads"},
};

static_assert(std::is_sorted(kWords.begin(), kWords.end(),
                             [](const Entry& a, const Entry& b) { return a.status < b.status; }));

// The HTTP layer's failures, by their WinINet number.
struct HttpEntry {
    int error;
    std::string_view words;
};
constexpr std::array kHttpWords{
    HttpEntry{12002, "the server did not answer in time"},
    HttpEntry{12005, "the URL is not valid"},
    HttpEntry{12006, "the URL's scheme is not http or https"},
    HttpEntry{12007, "the server's name could not be resolved"},
    HttpEntry{12017, "the download was cancelled"},
    HttpEntry{12029, "the server cannot be reached"},
    HttpEntry{12030, "the connection was cut off"},
    HttpEntry{12045, "the server's certificate is not trusted"},
    HttpEntry{12152, "the server's reply is not valid"},
    HttpEntry{12156, "the server redirected to a URL that is not followed"},
};

std::string_view wordsOf(int status) {
    if (static_cast<unsigned>(status) >> 16 == 0x8007u) {
        const int error = status & 0xFFFF;
        for (const HttpEntry& e : kHttpWords)
            if (e.error == error)
                return e.words;
        return "the download failed";
    }
    const auto found = std::lower_bound(kWords.begin(), kWords.end(), status,
                                        [](const Entry& e, int key) { return e.status < key; });
    if (found != kWords.end() && found->status == status)
        return found->words;
    return "the operation failed";
}

} // namespace

std::string statusText(int status) {
    char number[32];
    if (static_cast<unsigned>(status) >> 16 == 0x8007u)
        std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(status));
    else
        std::snprintf(number, sizeof number, "%d", status);
    std::string text(wordsOf(status));
    text.append(" (status ").append(number).append(")");
    return text;
}

} // namespace Parvix
