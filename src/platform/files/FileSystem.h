#pragma once

#include <compare>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Parvix::platform {

struct ReadRefusal;

// The Win32 error numbers that the file operations answer, since the path layer above reports
// them as its callers expect.
namespace win32 {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int AccessDenied = 5;
inline constexpr int NotEnoughMemory = 8;
inline constexpr int WriteProtect = 19;
inline constexpr int GenFailure = 31;
inline constexpr int SharingViolation = 32;
inline constexpr int InvalidParameter = 87;
inline constexpr int DiskFull = 112;
inline constexpr int InvalidName = 123;
inline constexpr int AlreadyExists = 183;
inline constexpr int FilenameTooLong = 206;
inline constexpr int CantResolveFilename = 1921;
} // namespace win32

// The system's path text as a POSIX path: every backslash becomes a slash. Drive letters and
// the other text rules of paths are left alone.
std::string nativePath(std::string_view systemPath);

// The path layer hands this record on as it is (PXFileInfo), so its fields carry that layer's
// names.
struct FileAttributes {
    std::int64_t size = 0;
    // Seconds since 1970-01-01 00:00 UTC; 0 when the file system does not keep the time.
    std::int64_t lastAccessTime = 0;
    std::int64_t lastWriteTime = 0;
    std::int64_t creationTime = 0;
    bool isDirectory = false;
};

// Each takes a native path and answers 0 or a Win32 error number.
int readFileAttributes(const char* path, FileAttributes& out);
int deleteFile(const char* path);
int createDirectory(const char* path);

// The Win32 error number for the errno of a failed call on `path`. A missing entry is
// win32::FileNotFound when its folder exists and win32::PathNotFound when it does not.
int win32ErrorFromErrno(int error, const char* path);

// What tells an open file from any other, and from itself once it is written to or replaced on
// disk: the same identity is the same bytes for a reader.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // since 1970-01-01 00:00 UTC
    // The last change of the file's contents or attributes, which no program can set back as it
    // can the modification time: a copy that keeps the times (cp -p, rsync -t) changes it.
    std::int64_t changedNs = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open file; false when the system cannot tell it.
bool fileIdentityOf(std::FILE* file, FileIdentity& out);

// What a file of the type in `mode` (a stat's st_mode) is, in words that follow "is": "a folder",
// "a FIFO", "a character device", ...; "a regular file" for one.
const char* fileTypeWords(unsigned mode);

// "it is a FIFO, not a regular file", of a file of the type in `mode`.
std::string notRegularFileWords(unsigned mode);

// fopen, close-on-exec, refusing folders as the Win32 runtime does (errno EISDIR). A mode that
// only reads opens through openForReading, which refuses whatever is no regular file (errno
// EISDIR for a folder, EINVAL for the rest); `refusal`, when given, says why. Null with errno set
// on failure; the caller closes the file.
std::FILE* openFile(const char* path, const char* mode, ReadRefusal* refusal = nullptr);

} // namespace Parvix::platform
