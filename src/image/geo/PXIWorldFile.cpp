#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/path/PXWorldFileExtension.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"
#include "support/util/PXCNumberScan.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace Parvix {

namespace {

// The longest "%.15f" text of a double: sign, 309 integer digits, '.', 15 decimals.
constexpr std::size_t kMaxFixedLength = 1 + 309 + 1 + 15;
// The most of a world file that is read: six numbers as the writers write them (at most
// kMaxFixedLength bytes each) with room to spare for white space and line ends. What follows
// them is ignored, as GDAL ignores it.
constexpr std::int64_t kWorldFileTextBytes = 8192;
static_assert(kWorldFileTextBytes > 6 * (kMaxFixedLength + 2));

bool sameText(const PXFilePath& a, const PXFilePath& b) {
    return a.utf8Path() && b.utf8Path() && std::strcmp(a.utf8Path(), b.utf8Path()) == 0;
}

// The world file of the image at `path` (replaceExtension) or `path` itself; Status::NoMemory
// without memory.
int worldFilePath(const PXFilePath& path, bool replaceExtension, PXFilePath& target) {
    if (!replaceExtension) {
        target = path;
        return target.utf8Path() ? Status::Ok : Status::NoMemory;
    }
    return worldFilePathOf(path, target);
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

} // namespace

int PXIGeoCoordinates::readWorldFile(PXIOStreamInf& stream) {
    // A stream whose size is unknown is not read at all.
    const std::int64_t end = streamSize(stream);
    const std::int64_t size = end - stream.tell();
    if (end < 0 || size < 0)
        return Status::WorldFileNotRead;
    // Only the text's start is read, so that a huge file costs no more than a sound one.
    const auto length =
        static_cast<std::uint32_t>(std::min<std::int64_t>(size, kWorldFileTextBytes));
    std::string text;
    if (const int made = statusOfVoid([&] { text.resize(length); }))
        return made;
    if (stream.read(text.data(), length) != length) {
        // A cut read is never a success, also from a stream that reports no error of its own.
        const int error = stream.lastError();
        return error != Status::Ok ? error : Status::WorldFileNotRead;
    }
    // The text ends at its first NUL, as for the runtime library's scan.
    const char* p = text.c_str();
    const char* last = p + std::strlen(p);
    double values[6];
    for (double& value : values) {
        p = scanCDouble(p, last, value);
        if (!p)
            return Status::WorldFileNotRead;
    }
    // A sixth number that runs to the end of what was read may go on past it.
    if (p == text.data() + text.size() && size > std::int64_t(length))
        return Status::WorldFileNotRead;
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
    PXIOFileStream stream;
    if (stream.setUp(candidate, "rb") != Status::Ok)
        return Status::WorldFileNotRead;
    const int opened = stream.open();
    if (Status::isNotRegularFile(opened))
        return opened;
    found = true;
    return opened == Status::Ok ? readWorldFile(stream) : Status::WorldFileNotRead;
}

int PXIGeoCoordinates::prepareWorldFile(const PXFilePath& path, bool replaceExtension,
                                        PXAtomicFileReplace& replacement) const {
    replacement.discard();
    if (path.isEmpty())
        return Status::WorldFileNotWritten;
    const int status = statusOf([&] {
        PXFilePath target;
        if (const int status = worldFilePath(path, replaceExtension, target))
            return status;
        // Never write the world file over the image it belongs to (an image named x.tww).
        if (replaceExtension && sameText(target, path))
            return Status::WorldFileNotWritten;
        const std::string text = worldFileText(*this);
        if (text.empty() || replacement.begin(target) != Status::Ok)
            return Status::WorldFileNotWritten;
        const auto size = static_cast<std::uint32_t>(text.size());
        // A full disk may show only when the buffered text is flushed at the close.
        if (replacement.stream()->write(text.data(), size) != size ||
            replacement.finish() != Status::Ok)
            return Status::WorldFileNotWritten;
        return Status::Ok;
    });
    if (status != Status::Ok)
        replacement.discard();
    return status;
}

int PXIGeoCoordinates::writeWorldFile(const PXFilePath& path, bool replaceExtension) const {
    PXAtomicFileReplace replacement;
    if (const int status = prepareWorldFile(path, replaceExtension, replacement))
        return status;
    return replacement.commit() == Status::Ok ? Status::Ok : Status::WorldFileNotWritten;
}

} // namespace Parvix
