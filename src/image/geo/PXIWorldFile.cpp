#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/path/PXWorldFileExtension.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"
#include "support/util/PXCNumberScan.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace Parvix {

namespace {

// A world file of this size or more is not a world file.
constexpr std::int64_t kMaxWorldFileBytes = std::int64_t(1) << 31;
// The longest "%.15f" text of a double: sign, 309 integer digits, '.', 15 decimals.
constexpr std::size_t kMaxFixedLength = 1 + 309 + 1 + 15;
// Tries at a fresh temporary name when another writer holds the one chosen.
constexpr int kTemporaryNameTries = 16;

bool sameText(const PXFilePath& a, const PXFilePath& b) {
    return a.utf8Path() && b.utf8Path() && std::strcmp(a.utf8Path(), b.utf8Path()) == 0;
}

// The world file of the image at `path` (replaceExtension) or `path` itself. 8 without memory.
int worldFilePath(const PXFilePath& path, bool replaceExtension, PXFilePath& target) {
    if (!replaceExtension) {
        target = path;
        return target.utf8Path() ? Status::Ok : Status::NoMemory;
    }
    char extension[4];
    if (const int status = worldFileExtension(path, extension))
        return status;
    try {
        target = path.withExtension(extension);
    } catch (const PXUtilException& e) {
        return e.status();
    }
    return Status::Ok;
}

std::string worldFileText(const PXIGeoCoordinates& geo) {
    const double values[] = {geo.xResolution(), geo.yRotation(), geo.xRotation(),
                             geo.yResolution(), geo.x(),         geo.y()};
    std::string text;
    char number[kMaxFixedLength];
    for (const double value : values) {
        // Fixed notation with fifteen decimals, exactly as "%.15f" in the "C" locale.
        const auto [end, error] =
            std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 15);
        if (error != std::errc())
            return {};
        text.append(number, end);
        text += '\n';
    }
    return text;
}

std::string temporarySuffix() {
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return ".tmp" + std::to_string(static_cast<unsigned long long>(ticks)) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// Writes `text` to a new file beside `target` and renames it over `target` only once it is
// complete and closed, so that a failed write never leaves a cut file or replaces one that was
// there. True on success.
bool replaceFileWith(const PXFilePath& target, std::string_view text) {
    const auto nativeTarget = nativeFilePath(target);
    if (!nativeTarget)
        return false;
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        const std::string temporaryText = target.utf8Path() + temporarySuffix();
        const PXFilePath temporary(temporaryText.c_str(), PXPathUtf8);
        const auto nativeTemporary = nativeFilePath(temporary);
        if (!nativeTemporary)
            return false;
        // "x": never open a file that someone else is writing.
        std::unique_ptr<PXIOStreamInf> stream = openFileStream(temporary, "wbx");
        if (!stream) {
            if (pathExists(temporary))
                continue;
            return false;
        }
        const auto size = static_cast<std::uint32_t>(text.size());
        const bool written = stream->write(text.data(), size) == size;
        // A full disk may show only when the buffered data are flushed at close.
        const bool closed = closeAndDeleteStream(stream) == Status::Ok;
        if (written && closed && std::rename(nativeTemporary->c_str(), nativeTarget->c_str()) == 0)
            return true;
        (void)removeFile(temporary);
        return false;
    }
    return false;
}

} // namespace

int PXIGeoCoordinates::readWorldFile(PXIOStreamInf& stream) {
    // A stream whose size is unknown is not read at all.
    const std::int64_t size = streamSize(stream);
    if (size < 0 || size >= kMaxWorldFileBytes)
        return Status::WorldFileNotRead;
    const auto length = static_cast<std::uint32_t>(size);
    std::unique_ptr<char[]> text(new (std::nothrow) char[std::size_t(length) + 1]);
    if (!text)
        return Status::NoMemory;
    const std::uint32_t got = length > 0 ? stream.read(text.get(), length) : 0;
    if (got < length) {
        // A cut read is never a success, also from a stream that reports no error of its own.
        const int error = stream.lastError();
        return error != Status::Ok ? error : Status::WorldFileNotRead;
    }
    text[length] = '\0';
    // The text ends at its first NUL, as for the runtime library's scan.
    const char* p = text.get();
    const char* last = p + std::strlen(p);
    double values[6];
    for (double& value : values) {
        p = scanCDouble(p, last, value);
        if (!p)
            return Status::WorldFileNotRead;
    }
    // A, D, B, E, C, F; whatever follows the sixth number is ignored.
    setValues(values[4], values[5], values[0], values[3], values[2], values[1]);
    return Status::Ok;
}

int PXIGeoCoordinates::readWorldFileFor(const PXFilePath& path, bool replaceExtension,
                                        bool& found) {
    found = false;
    if (path.isEmpty())
        return Status::Ok;
    PXFilePath candidate;
    if (const int status = worldFilePath(path, replaceExtension, candidate))
        return status;
    // An image whose extension already is its world-file extension (tww) has none.
    if (replaceExtension && sameText(candidate, path))
        return Status::Ok;
    if (!pathExists(candidate))
        return Status::Ok;
    found = true;
    std::unique_ptr<PXIOStreamInf> stream = openFileStream(candidate, "rb");
    if (!stream)
        return Status::WorldFileNotRead;
    const int status = readWorldFile(*stream);
    (void)closeAndDeleteStream(stream);
    return status;
}

int PXIGeoCoordinates::writeWorldFile(const PXFilePath& path, bool replaceExtension) const {
    if (path.isEmpty())
        return Status::WorldFileNotWritten;
    try {
        PXFilePath target;
        if (const int status = worldFilePath(path, replaceExtension, target))
            return status;
        // Never write the world file over the image it belongs to (an image named x.tww).
        if (replaceExtension && sameText(target, path))
            return Status::WorldFileNotWritten;
        const std::string text = worldFileText(*this);
        if (text.empty() || !replaceFileWith(target, text))
            return Status::WorldFileNotWritten;
        return Status::Ok;
    } catch (const std::bad_alloc&) {
        return Status::NoMemory;
    }
}

} // namespace Parvix
