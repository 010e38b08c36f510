#include "host/SourceFailure.h"

#include "core/PXSideFileStatus.h"
#include "core/PXStatus.h"
#include "host/ImageFileOpener.h"
#include "host/SourceUrl.h"
#include "image/pixel/PXSampleTypeWords.h"
#include "platform/files/FileSystem.h"
#include "platform/files/ReadableFile.h"
#include "plugin/context/FormatContextFactory.h"
#include "plugin/context/FormatRouting.h"
#include "plugin/settings/PluginSettings.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/path/PXWorldFileExtension.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"
#include "wavix/reader/WavixProbe.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace Parvix::host {

namespace {

// A URL read as the plug-in reads it (readWrittenUrl); none for one the plug-in refuses as written.
std::optional<PXUrl> readUrl(const std::string& url) {
    const std::optional<std::string> read = readWrittenUrl(url);
    if (!read)
        return std::nullopt;
    return PXUrl(*read);
}

// The local file the plug-in opens for a URL: a file: URL's; none for other URLs, whatever a path
// of the same text would name.
std::optional<std::string> fileOfUrl(const std::string& url) {
    const std::optional<PXUrl> read = readUrl(url);
    PXFilePath path;
    if (!read || read->scheme() != "file" || read->toDecodedFilePath(path) != Status::Ok)
        return std::nullopt;
    return nativeFilePath(path);
}

std::string_view kindName(FileKind kind) {
    switch (kind) {
    case FileKind::Tiff:
        return "TIFF";
    case FileKind::Jpeg:
        return "JPEG";
    case FileKind::Png:
        return "PNG";
    case FileKind::Bmp:
        return "BMP";
    case FileKind::Jpeg2000:
        return "JPEG 2000";
    case FileKind::Wavix:
        return "Wavix";
    default:
        return {};
    }
}

// "the file is not a Wavix image", and what it is when its first bytes say so.
std::string notOfKind(std::string_view wanted, FileKind kind) {
    std::string words = "the file is not a " + std::string(wanted) + " image";
    if (const std::string_view name = kindName(kind); !name.empty())
        words.append(": it is a ").append(name).append(" image");
    return words;
}

// The file's first bytes, as many as it has of a Wavix header's.
std::string wavixHeaderBytes(const std::string& path) {
    return fileHead(path, sizeof(WavixHeader));
}

// Whether the file ends before a Wavix header's 8 bytes, with what it has of them being the
// magic's start: a Wavix file cut short, not a file of another kind.
bool truncatedWavixHeader(const std::string& path) {
    const std::string head = wavixHeaderBytes(path);
    const std::string_view magic = "wavx";
    const std::size_t compared = std::min(head.size(), magic.size());
    return !head.empty() && head.size() < sizeof(WavixHeader) &&
           std::string_view(head).substr(0, compared) == magic.substr(0, compared);
}

// Whether the file's header names the maker's LiDAR data, which shares the Wavix magic.
bool lidarFile(const std::string& path) {
    const std::string head = wavixHeaderBytes(path);
    WavixHeader header{};
    if (head.size() != header.size())
        return false;
    std::copy(head.begin(), head.end(), header.begin());
    int generation = 0;
    bool raster = true;
    return classifyWavixHeader(header, generation, raster) == Status::Ok && !raster;
}

// What stands at a path that is no regular file, in words: "that is a FIFO, not an image file".
std::string notRegularWords(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return statusWords(Status::ImageFileNotRegular);
    return std::string("that is ") + platform::fileTypeWords(info.st_mode) + ", not an image file";
}

// The world files the readers look for beside the image at `path`: the one its extension names
// (tfw beside tif), and TIFF's tfw and tifw whatever its extension.
std::vector<std::string> worldFilesOf(const std::string& path) {
    std::vector<std::string> files;
    const PXFilePath image(path.c_str(), PXPathUtf8);
    PXFilePath named;
    if (worldFilePathOf(image, named) == Status::Ok)
        if (const std::optional<std::string> native = nativeFilePath(named))
            files.push_back(*native);
    for (const char* extension : {"tfw", "tifw"})
        if (const std::optional<std::string> native =
                nativeFilePath(image.withExtension(extension)))
            if (std::find(files.begin(), files.end(), *native) == files.end())
                files.push_back(*native);
    return files;
}

// The words of an image at `path` that opened without its world file, which a reader left out
// (`status`, what stood there, or Status::WorldFileNotRead): the world file named, and what
// stands there now or why it could not be read.
std::string leftOutWorldFileWords(const std::string& path, int status) {
    for (const std::string& world : worldFilesOf(path)) {
        struct stat info {};
        if (::stat(world.c_str(), &info) != 0)
            continue;
        const std::string named = "its world file " + world + " is left out: ";
        if (!S_ISREG(info.st_mode))
            return named + platform::notRegularFileWords(info.st_mode);
        // Of regular ones, the first is the one read (TIFF's tfw before its tifw).
        if (status != Status::WorldFileNotRead)
            continue;
        platform::ReadRefusal why;
        if (!platform::openForReading(world.c_str(), why))
            return named + "it cannot be read: " + platform::refusalWords(why);
        return named + "it does not begin with the six numbers of a world file";
    }
    return "its world file is left out: " + statusWords(status);
}

// What is wrong with a local file that a reader could not open, when the file says more than
// the reader's status; empty when it does not.
std::string localFileWords(const std::string& path, int status) {
    // The image itself is a regular file: what was no regular file stood beside it.
    if (Status::isLeftOutSideFile(status))
        return leftOutWorldFileWords(path, status);
    const FileKind kind = fileKindOf(path);
    switch (status) {
    case Status::WavixShortStream:
        if (truncatedWavixHeader(path))
            return "the Wavix file is truncated: it ends before its header does";
        return kind == FileKind::Wavix ? std::string() : notOfKind("Wavix", kind);
    case Status::JP2FileNotOpened:
    case Status::JP2NotJpeg2000:
        return kind == FileKind::Jpeg2000 ? "the JPEG 2000 file is truncated or damaged"
                                          : notOfKind("JPEG 2000", kind);
    case Status::PluginBadSource:
        // The plug-in routes a file by its name (or type) and found no format for it.
        if (kind == FileKind::Wavix || kind == FileKind::Jpeg2000)
            return "the file's name does not say that it is a " + std::string(kindName(kind)) +
                   " image";
        if (kind == FileKind::Unknown)
            return statusWords(Status::ImageFormatUnknown);
        return "the plug-in shows Wavix and JPEG 2000 images, and this is a " +
               std::string(kindName(kind)) + " image";
    case Status::Failure:
        // The plug-in told of a LiDAR file in a message of its own, and failed the open.
        return lidarFile(path) ? statusWords(Status::WavixNotRaster) : std::string();
    case Status::ReaderFileNotOpened:
        if (kind != FileKind::Unknown)
            return "the " + std::string(kindName(kind)) + " file is damaged or truncated";
        return {};
    default:
        return {};
    }
}

// The words of a display that takes no samples of the image's type, naming it; none for another
// status, or a type without a name.
std::optional<std::string> refusedSamplesText(int status, PXSampleType refused,
                                              std::uint32_t bits = 0) {
    const std::string type = sampleWords(refused, bits);
    if (status != Status::FilterUnsupportedSampleType || type.empty())
        return std::nullopt;
    return statusText("the image has " + type +
                          " samples, which this viewer cannot show: it shows 8- and 16-bit "
                          "integer and 32-bit floating-point samples",
                      status);
}

// Why the local file at `path` failed with `status`: what is wrong with the file, when it says
// more than the status, else the status in the words of `origin`.
std::string fileFailureText(const std::string& path, int status, PXStatusOrigin origin) {
    // What is wrong with the file itself (missing, empty, no regular file) is told as tellura-view
    // tells it before any reader sees the file, whichever reader then failed on it.
    if (const int problem = checkImageFile(path))
        return statusText(problem == Status::ImageFileNotRegular ? notRegularWords(path)
                                                                 : statusWords(problem),
                          problem);
    if (std::string words = localFileWords(path, status); !words.empty())
        return statusText(words, status);
    return failureText(status, origin);
}

} // namespace

PXStatusOrigin statusOriginOf(const std::string& source) {
    return isUrl(source) ? urlStatusOrigin(source) : PXStatusOrigin::File;
}

PXStatusOrigin urlStatusOrigin(const std::string& url) {
    const FormatContextType type =
        selectFormatContextType(readUrl(url).value_or(PXUrl(url)), nullptr);
    if (isStreamedFormatContext(type))
        return PXStatusOrigin::Server;
    return type == FormatContextNone ? PXStatusOrigin::Any : PXStatusOrigin::File;
}

std::string failureText(int status, PXStatusOrigin origin) {
    if (status == Status::PluginRegistry)
        if (const std::string refusal = settingsRefusal(); !refusal.empty())
            return statusText("the settings cannot be read: " + refusal, status);
    return statusText(status, origin);
}

std::string sourceFailureText(const std::string& source, int status, PXSampleType refused,
                              std::uint32_t refusedBits) {
    if (source.empty() || isUrl(source))
        return urlFailureText(source, status, refused);
    if (const std::optional<std::string> words = refusedSamplesText(status, refused, refusedBits))
        return *words;
    return fileFailureText(source, status, PXStatusOrigin::File);
}

std::string urlFailureText(const std::string& url, int status, PXSampleType refused) {
    if (const std::optional<std::string> words = refusedSamplesText(status, refused))
        return *words;
    if (url.empty())
        return failureText(status, PXStatusOrigin::Any);
    if (const std::optional<std::string> path = fileOfUrl(url))
        return fileFailureText(*path, status, urlStatusOrigin(url));
    return failureText(status, urlStatusOrigin(url));
}

} // namespace Parvix::host
