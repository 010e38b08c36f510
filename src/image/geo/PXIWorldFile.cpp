#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/path/PXWorldFileExtension.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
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

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when `p` starts a hexadecimal number after its "0x": a digit, or '.' and a digit.
bool startsHexNumber(const char* p, const char* last) {
    if (last - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        return isHexDigit(p[2]) || (p[2] == '.' && last - p >= 4 && isHexDigit(p[3]));
    }
    return false;
}

bool isDigitOf(char c, bool hex) {
    return hex ? isHexDigit(c) : (c >= '0' && c <= '9');
}

// Whether a number that from_chars found beyond the range of double is too large (else too
// small): where its first significant digit stands, plus its exponent. Such numbers lie
// hundreds of decimal places away from 1, so this estimate cannot mistake the side.
bool isTooLarge(const char* p, const char* last, bool hex) {
    // Digits up to the first significant one: positive in the integer part, negative in the
    // fraction.
    std::int64_t magnitude = 0;
    bool significant = false;
    bool fraction = false;
    for (; p != last; ++p) {
        if (*p == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!isDigitOf(*p, hex))
            break;
        if (!fraction && (significant || *p != '0')) {
            significant = true;
            ++magnitude;
        } else if (fraction && !significant) {
            significant = *p != '0';
            magnitude -= significant ? 0 : 1;
        }
    }
    // The exponent saturates far beyond any digit count the text could hold.
    constexpr std::int64_t kExponentLimit = std::int64_t(1) << 40;
    std::int64_t exponent = 0;
    if (p != last && (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E'))) {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        for (; p != last && *p >= '0' && *p <= '9' && exponent < kExponentLimit; ++p)
            exponent = exponent * 10 + (*p - '0');
        exponent = negative ? -exponent : exponent;
    }
    return (hex ? magnitude * 4 : magnitude) + exponent > 0;
}

// One number as "%lf" reads it in the "C" locale, whatever the process locale: white space,
// an optional sign, then decimal or "0x" hexadecimal notation, inf or nan. A value beyond the
// range of double becomes infinity, or 0 when it is too small, as the runtime library gives it.
// The end of the number, or null when none starts here.
const char* scanNumber(const char* p, const char* last, double& value) {
    while (p != last && isCSpace(*p))
        ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a '-' of its own; a second sign is not a number.
    if (p == last || *p == '-')
        return nullptr;
    const bool hex = startsHexNumber(p, last);
    if (hex)
        p += 2;
    double parsed = 0;
    const auto [end, error] =
        std::from_chars(p, last, parsed, hex ? std::chars_format::hex : std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        parsed = isTooLarge(p, end, hex) ? HUGE_VAL : 0.0;
    else if (error != std::errc())
        return nullptr;
    value = negative ? -parsed : parsed;
    return end;
}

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
        p = scanNumber(p, last, value);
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
