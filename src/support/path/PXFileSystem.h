#pragma once

#include "support/path/PXFilePath.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Parvix {

struct PXFileInfo {
    std::int64_t size = 0;
    // Seconds since 1970-01-01 00:00 UTC; 0 when the file system keeps no such time.
    std::int64_t lastAccessTime = 0;
    std::int64_t lastWriteTime = 0;
    std::int64_t creationTime = 0;
    bool isDirectory = false;
};

// The POSIX name of a path for the file-system calls, or none for a null path or one whose text
// is not well-formed UTF-8: its platform form would end early and name another file.
std::optional<std::string> nativeFilePath(const PXFilePath& path);

// None of these throws.
bool pathExists(const PXFilePath& path);
// False for null; else pathExists of the path made from the ANSI text.
bool ansiPathExists(const char* ansiText);
// 0, or the Win32 error number: 2 file not found, 3 path not found, 5 access denied, 123 a name
// that cannot be a path.
[[nodiscard]] int pathInfo(const PXFilePath& path, PXFileInfo& info);
// -1 when pathInfo fails.
std::int64_t pathFileSize(const PXFilePath& path);
bool pathIsDirectory(const PXFilePath& path);
// 0, or 3030 when the file cannot be deleted.
[[nodiscard]] int removeFile(const PXFilePath& path);
// 0 when the folder exists or was made (with its missing parents when `recursive`), else 3032;
// a path that names a file gives 3032.
[[nodiscard]] int createDirectoryAtPath(const PXFilePath& path, bool recursive);
// False for an empty path, one with * ? " < > | or a character below 31, one whose first ':'
// is not its second character, one with a drive whose folder cannot be found, and one longer
// than 519 UTF-16 units.
bool isPathSyntaxValid(const PXFilePath& path);

// Every '\' becomes '/', in place; nothing for null.
void backslashesToSlashes(char* text);
// The same on a string.
void backslashesToSlashesInString(std::string& text);

} // namespace Parvix
