/*
 * Wraps the platform's file calls for PXFilePath values. Every query goes through nativeFilePath,
 * which gives a platform name only for well-formed UTF-8 text, and then through pathInfo; the
 * existence, size and folder checks all build on a zero result from pathInfo.
 * createDirectoryAtPath first checks the path's syntax in its UTF-16 form, then climbs to missing
 * parents recursively before it makes the folder itself. The other helpers rewrite separators, or
 * map a refused read to a status by the kind of file found in its place.
 */
#include "support/path/PXFileSystem.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/path/PXTextEncoding.h"

#include <algorithm>
#include <sys/stat.h>

namespace Parvix {

namespace {

// The longest UTF-16 form the syntax check looks at; longer paths count as invalid.
constexpr std::size_t kMaxCheckedUnits = 519;

// Judged one UTF-16 unit at a time, so surrogate units, which lie far above 31, pass.
bool isForbiddenUnit(char16_t u) {
    // 31 itself is accepted.
    return u < 31 || u == '*' || u == '?' || u == '"' || u == '<' || u == '>' || u == '|';
}

} // namespace

std::optional<std::string> nativeFilePath(const PXFilePath& path) {
    const char* text = path.utf8Path();
    if (!text || !isWellFormedUtf8(text))
        return std::nullopt;
    std::optional<std::string> native;
    // Any status other than Ok from the wrapped conversion gives none, so callers see a refused
    // path and not a thrown error.
    if (statusOfVoid([&] { native = platform::nativePath(text); }) != Status::Ok)
        return std::nullopt;
    return native;
}

int pathInfo(const PXFilePath& path, PXFileInfo& info) {
    const auto native = nativeFilePath(path);
    if (!native)
        return platform::win32::InvalidName;
    return platform::readFileAttributes(native->c_str(), info);
}

bool pathExists(const PXFilePath& path) {
    PXFileInfo info;
    // Any nonzero result counts as absent, InvalidName and AccessDenied among them.
    return pathInfo(path, info) == 0;
}

bool ansiPathExists(const char* ansiText) {
    return ansiText && pathExists(PXFilePath(ansiText, PXPathAnsi));
}

std::int64_t pathFileSize(const PXFilePath& path) {
    PXFileInfo info;
    return pathInfo(path, info) == 0 ? info.size : -1;
}

bool pathIsDirectory(const PXFilePath& path) {
    PXFileInfo info;
    return pathInfo(path, info) == 0 && info.isDirectory;
}

int removeFile(const PXFilePath& path) {
    const auto native = nativeFilePath(path);
    if (!native || platform::deleteFile(native->c_str()) != 0)
        return Status::FileRemoveFailed;
    return Status::Ok;
}

int createDirectoryAtPath(const PXFilePath& path, bool recursive) {
    if (!isPathSyntaxValid(path))
        return Status::DirectoryCreateFailed;
    if (pathIsDirectory(path))
        return Status::Ok;
    if (recursive) {
        // For /a/b with /a missing, /a is made first and then /a/b; the climb ends at a root,
        // whose parent is itself.
        const int status = statusOf([&path] {
            const PXFilePath parent = path.parent();
            // A root is its own parent; when it is missing there is nothing to climb to.
            if (std::string_view(parent.utf8Path()) == path.utf8Path())
                return Status::Ok;
            return createDirectoryAtPath(parent, true);
        });
        if (status != Status::Ok)
            return Status::DirectoryCreateFailed;
    }
    // A failed create is not final: the folder check after it accepts a folder that exists by
    // then.
    const auto native = nativeFilePath(path);
    if (native && platform::createDirectory(native->c_str()) == 0)
        return Status::Ok;
    // Someone else may have made it meanwhile.
    return pathIsDirectory(path) ? Status::Ok : Status::DirectoryCreateFailed;
}

bool isPathSyntaxValid(const PXFilePath& path) {
    // A path whose text does not convert whole has no UTF-16 form.
    const char16_t* units = path.utf16Path();
    if (path.isEmpty() || !units)
        return false;
    const std::u16string_view text(units);
    // At 520 units the path is refused before its characters are scanned.
    if (text.size() > kMaxCheckedUnits)
        return false;
    if (std::any_of(text.begin(), text.end(), isForbiddenUnit))
        return false;
    const auto colon = text.find(u':');
    if (colon == std::u16string_view::npos)
        return true;
    // C:/x and a:b:c both reach the drive probe, since only the first colon is checked; ab:c fails
    // here.
    if (colon != 1)
        return false;
    // A drive ("X:"): the path cannot be made when the drive's folder cannot be found.
    const char16_t drive[] = {text[0], u':', 0};
    const PXFilePath driveText(drive);
    PXFileInfo info;
    // Only PathNotFound fails, so success, access denied or any other error lets the path pass.
    return pathInfo(driveText, info) != platform::win32::PathNotFound;
}

void backslashesToSlashes(char* text) {
    if (!text)
        return;
    for (; *text; ++text) {
        if (*text == '\\')
            *text = '/';
    }
}

void backslashesToSlashesInString(std::string& text) {
    // Empty text is left alone; otherwise the string is replaced with platform::nativePath's
    // result, and throwingNoMemory raises a failure as the exception the header names.
    if (!text.empty())
        text = throwingNoMemory([&text] { return platform::nativePath(text); });
}

int readRefusalStatus(const platform::ReadRefusal& why) {
    // A refusal for any reason other than a non-regular file has no status of its own.
    if (!why.notRegular())
        return Status::Failure;
    if (S_ISDIR(why.type))
        return Status::FileIsFolder;
    if (S_ISFIFO(why.type))
        return Status::FileIsFifo;
    if (S_ISCHR(why.type) || S_ISBLK(why.type))
        return Status::FileIsDevice;
    // Any non-regular type not matched above, sockets among them, maps to FileIsSocket.
    return Status::FileIsSocket;
}

} // namespace Parvix
