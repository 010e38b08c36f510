#include "core/PXStatusText.h"

#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "core/PXTextTable.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace Parvix {

namespace {

// Sorted by status. Several areas share the small numbers; the words of those are the
// plug-in's, which is what a person opening an image meets.
constexpr std::array kWords{
    PXTextEntry{Status::Failure, "the operation failed"},
    PXTextEntry{Status::PluginBadSource, "no usable image source was given"},
    PXTextEntry{Status::PluginNoImage, "the source yields no image"},
    PXTextEntry{Status::PluginRegistry, "the settings cannot be read or written"},
    PXTextEntry{Status::PluginNoViewer, "the viewer could not be set up"},
    PXTextEntry{Status::NoMemory, "out of memory"},
    PXTextEntry{Status::LockRecordLocked,
                "the image's locked parts cannot be read without its password"},
    PXTextEntry{Status::FileReplaceFailed, "the file cannot be replaced"},
    PXTextEntry{Status::UrlNotFile, "the URL does not name a local file"},
    PXTextEntry{Status::LockNoKey, "the image is locked and no password was given"},
    PXTextEntry{Status::LockWrongPassword, "the password is not correct"},
    PXTextEntry{Status::ReaderFileNotOpened, "the file cannot be opened"},
    PXTextEntry{Status::BmpHeaderInvalid, "the bitmap's header is not valid"},
    PXTextEntry{Status::BmpTruncated, "the bitmap file ends before its data does"},
    PXTextEntry{Status::TiffLibraryError, "the TIFF file cannot be read"},
    PXTextEntry{Status::OutputNotOpened, "the file cannot be written there"},
    PXTextEntry{Status::WorldFileNotWritten, "the world file cannot be written"},
    PXTextEntry{Status::GdalReadFailed, "the image data cannot be read"},
    PXTextEntry{Status::PrintCancelled, "printing was cancelled"},
    PXTextEntry{Status::WavixShortStream, "the Wavix file is truncated"},
    PXTextEntry{Status::WavixFileUnopenable, "the file cannot be opened"},
    PXTextEntry{Status::WavixUnknownGeneration, "the Wavix file is of an unknown generation"},
    PXTextEntry{Status::WavixNotRaster, "the file holds LiDAR data, not an image"},
    PXTextEntry{Status::JP2KitError, "the JPEG 2000 codestream is damaged or cannot be decoded"},
    PXTextEntry{Status::JP2DecodeOverBudget,
                "the JPEG 2000 image needs more memory to decode than the decodes may take "
                "(the DecodeMemoryLimitMB setting)"},
    PXTextEntry{Status::JP2FileMissing, "the JPEG 2000 file does not exist"},
    PXTextEntry{Status::JP2FileNotOpened, "the JPEG 2000 file cannot be opened"},
    PXTextEntry{Status::JP2NotJpeg2000,
                "the file is no JPEG 2000 image, or its header contradicts its codestream"},
    PXTextEntry{Status::JP2NoCodestream, "the JPEG 2000 file holds no image codestream"},
    PXTextEntry{Status::ImageFormatUnknown, "the file is of no format this viewer reads"},
    PXTextEntry{Status::ImageFileMissing, "there is no file by that name"},
    PXTextEntry{Status::ImageFileNotRegular,
                "that is a folder or other non-file, not an image file"},
    PXTextEntry{Status::ImageFilePermission, "the file may not be read (permission denied)"},
    PXTextEntry{Status::ImageFileEmpty, "the file is empty"},
};

static_assert(isSortedByKey(kWords));

// The HTTP layer's failures, by their WinINet or Win32 number.
constexpr std::array kHttpWords{
    PXTextEntry{223, "the download is larger than its size limit"},
    PXTextEntry{1460, "the download took longer than its time limit"},
    PXTextEntry{12002, "the server did not answer in time"},
    PXTextEntry{12005, "the URL is not valid"},
    PXTextEntry{12006, "the URL's scheme is not http or https"},
    PXTextEntry{12007, "the server's name could not be resolved"},
    PXTextEntry{12017, "the download was cancelled"},
    PXTextEntry{12029, "the server cannot be reached"},
    PXTextEntry{12030, "the connection was cut off"},
    PXTextEntry{12045, "the server's certificate is not trusted"},
    PXTextEntry{12152, "the server's reply is not valid"},
    PXTextEntry{12156, "the server redirected to a URL that is not followed"},
};

static_assert(isSortedByKey(kHttpWords));

// The reason phrases of the replies a server most often refuses a resource with.
constexpr std::array kHttpReasons{
    PXTextEntry{400, "Bad Request"},
    PXTextEntry{401, "Unauthorized"},
    PXTextEntry{403, "Forbidden"},
    PXTextEntry{404, "Not Found"},
    PXTextEntry{405, "Method Not Allowed"},
    PXTextEntry{408, "Request Timeout"},
    PXTextEntry{410, "Gone"},
    PXTextEntry{429, "Too Many Requests"},
    PXTextEntry{500, "Internal Server Error"},
    PXTextEntry{501, "Not Implemented"},
    PXTextEntry{502, "Bad Gateway"},
    PXTextEntry{503, "Service Unavailable"},
    PXTextEntry{504, "Gateway Timeout"},
};

static_assert(isSortedByKey(kHttpReasons));

std::string httpWords(long status) {
    std::string words = "the server answered HTTP " + std::to_string(status);
    if (const std::string_view reason = findText(kHttpReasons, int(status)); !reason.empty())
        words.append(" ").append(reason);
    return words;
}

std::string_view wordsOf(int status) {
    if (static_cast<unsigned>(status) >> 16 == 0x8007u) {
        const int error = status & 0xFFFF;
        const std::string_view words = findText(kHttpWords, error);
        return words.empty() ? "the download failed" : words;
    }
    const std::string_view words = findText(kWords, status);
    return words.empty() ? "the operation failed" : words;
}

} // namespace

std::string statusText(int status) {
    char number[32];
    if (static_cast<unsigned>(status) >> 16 == 0x8007u || Status::httpStatusOf(status) != 0)
        std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(status));
    else
        std::snprintf(number, sizeof number, "%d", status);
    const long http = Status::httpStatusOf(status);
    std::string text = http != 0 ? httpWords(http) : std::string(wordsOf(status));
    text.append(" (status ").append(number).append(")");
    return text;
}

} // namespace Parvix
