#pragma once

#include "platform/files/FileSystem.h"
#include "platform/files/ReadableFile.h"
#include "support/path/PXFilePath.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Parvix {

// What pathInfo reads: the platform's record serves as it is.
using PXFileInfo = platform::FileAttributes;

// The POSIX name of a path for the file-system calls, or none for a null path or one whose text
// is not well-formed UTF-8 (ill-formed text that came in as ANSI or UTF-16 is kept that way): its
// platform form would end early and name another file.
std::optional<std::string> nativeFilePath(const PXFilePath& path);

// None of these throws, and each refuses a path that nativeFilePath refuses.
bool pathExists(const PXFilePath& path);
// False for null; else pathExists of the path made from the ANSI text.
bool ansiPathExists(const char* ansiText);
// Status::Ok, or the Win32 error number (platform::win32): FileNotFound, PathNotFound,
// AccessDenied, and InvalidName for a path whose text is not well formed.
[[nodiscard]] int pathInfo(const PXFilePath& path, PXFileInfo& info);
// -1 when pathInfo fails.
std::int64_t pathFileSize(const PXFilePath& path);
bool pathIsDirectory(const PXFilePath& path);
// Status::Ok, or Status::FileRemoveFailed when the file cannot be deleted.
[[nodiscard]] int removeFile(const PXFilePath& path);
// Status::Ok when the folder exists or was made (with its missing parents when `recursive`),
// else Status::DirectoryCreateFailed, also for a path that names a file.
[[nodiscard]] int createDirectoryAtPath(const PXFilePath& path, bool recursive);
// False for an empty path, one whose text is not well formed, one with * ? " < > | or a
// character below 31, one whose first ':' is not its second character, one with a drive whose
// folder cannot be found, and one longer than 519 UTF-16 units.
bool isPathSyntaxValid(const PXFilePath& path);

// The status of an open for reading that was refused (platform::openForReading): what stands in
// the file's place (Status::FileIsFolder, FileIsFifo, FileIsDevice, FileIsSocket), else
// Status::Failure.
int readRefusalStatus(const platform::ReadRefusal& why);

// Every '\' becomes '/', in place; nothing for null.
void backslashesToSlashes(char* text);
// The same on a string. Throws PXUtilException(Status::NoMemory) when memory runs out.
void backslashesToSlashesInString(std::string& text);

} // namespace Parvix
