/*
 * Maps POSIX file calls onto the Win32 error numbers the path layer reports, and opens files with
 * close-on-exec. readFileAttributes, deleteFile and createDirectory each return 0 or what
 * win32ErrorFromErrno picks for the errno of their failed call. readFileAttributes asks statx for
 * the birth time and falls back to stat where statx is refused. openFile sends modes that only
 * read through openForReading, so they get its regular-file check, and sends the rest to fopen,
 * which refuses a folder afterwards.
 */
#include "platform/files/FileSystem.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/ReadableFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Parvix::platform {

namespace {

// Trailing slashes are cut, except a lone "/", so "a/b/" is judged by "a". The folder is the text
// before the last slash: "." for a bare name and "/" for "/x". For example, "/tmp/missing/f" gives
// "/tmp/missing".
bool folderOfEntryExists(const char* path) {
    std::string_view text(path);
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    const auto slash = text.rfind('/');
    std::string folder;
    if (slash == std::string_view::npos)
        folder = ".";
    else if (slash == 0)
        folder = "/";
    else
        folder = std::string(text.substr(0, slash));
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int attributesFromStat(const char* path, FileAttributes& out) {
    struct stat st;
    if (::stat(path, &st) != 0)
        return win32ErrorFromErrno(errno, path);
    out.size = st.st_size;
    out.lastAccessTime = st.st_atim.tv_sec;
    out.lastWriteTime = st.st_mtim.tv_sec;
    // stat keeps no birth time, so 0 stands for it, as the header says of times that are not kept.
    out.creationTime = 0;
    out.isDirectory = S_ISDIR(st.st_mode);
    return 0;
}

} // namespace

std::string nativePath(std::string_view systemPath) {
    std::string out(systemPath);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

int win32ErrorFromErrno(int error, const char* path) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        // For example, "/etc/nofile" with /etc present gives FileNotFound (2), and "/nodir/nofile"
        // gives PathNotFound (3). A null path always gives PathNotFound, since the extra stat is
        // skipped.
        return path && folderOfEntryExists(path) ? win32::FileNotFound : win32::PathNotFound;
    case ENOTDIR:
        return win32::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return win32::AccessDenied;
    case ENOMEM:
        return win32::NotEnoughMemory;
    case EROFS:
        return win32::WriteProtect;
    case EBUSY:
    case ETXTBSY:
        return win32::SharingViolation;
    case EINVAL:
        return win32::InvalidParameter;
    case ENOSPC:
    case EDQUOT:
        return win32::DiskFull;
    case EILSEQ:
        return win32::InvalidName;
    case EEXIST:
    case ENOTEMPTY:
        return win32::AlreadyExists;
    case ENAMETOOLONG:
        return win32::FilenameTooLong;
    case ELOOP:
        return win32::CantResolveFilename;
    default:
        return win32::GenFailure;
    }
}

int readFileAttributes(const char* path, FileAttributes& out) {
    struct statx stx;
    if (::statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) !=
        0) {
        // Some sandboxes refuse statx itself; stat then gives everything but the birth time.
        if (errno == ENOSYS || errno == EPERM)
            return attributesFromStat(path, out);
        return win32ErrorFromErrno(errno, path);
    }
    out.size = static_cast<std::int64_t>(stx.stx_size);
    out.lastAccessTime = stx.stx_atime.tv_sec;
    out.lastWriteTime = stx.stx_mtime.tv_sec;
    out.creationTime = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : 0;
    out.isDirectory = S_ISDIR(stx.stx_mode);
    return 0;
}

int deleteFile(const char* path) {
    return ::unlink(path) == 0 ? 0 : win32ErrorFromErrno(errno, path);
}

int createDirectory(const char* path) {
    return ::mkdir(path, 0777) == 0 ? 0 : win32ErrorFromErrno(errno, path);
}

bool fileIdentityOf(std::FILE* file, FileIdentity& out) {
    struct stat st;
    if (file == nullptr || ::fstat(::fileno(file), &st) != 0)
        return false;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::int64_t>(st.st_size);
    // Seconds times 10^9 plus the nanoseconds, so two writes within one second still give
    // different identities.
    out.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

const char* fileTypeWords(unsigned mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    return "no regular file";
}

std::string notRegularFileWords(unsigned mode) {
    return std::string("it is ") + fileTypeWords(mode) + ", not a regular file";
}

std::FILE* openFile(const char* path, const char* mode, ReadRefusal* refusal) {
    // The library lives inside a host process that may start others: no descriptor leaks.
    std::string modeText(mode);
    // The 'e' flag asks the C library to set close-on-exec on the descriptor, so "rb" becomes
    // "rbe".
    modeText += 'e';
    const std::string_view text(mode);
    // Only a mode that starts with 'r' and has no '+' is read-only, such as "r" or "rb". "r+"
    // writes, so it takes the fopen path.
    if (text.starts_with('r') && text.find('+') == std::string_view::npos) {
        ReadRefusal why;
        FileDescriptor fd = openForReading(path, why);
        if (refusal)
            *refusal = why;
        if (!fd) {
            // If the open itself failed, its own errno is kept. Otherwise the refusal was for the
            // type: EISDIR for a folder and EINVAL for anything else.
            errno = why.error != 0 ? why.error : S_ISDIR(why.type) ? EISDIR : EINVAL;
            return nullptr;
        }
        std::FILE* file = ::fdopen(fd.get(), modeText.c_str());
        // Once fdopen succeeds, the FILE owns the descriptor, and release stops fd's destructor
        // from closing it. If fdopen fails, fd still closes it.
        if (file)
            (void)fd.release();
        return file;
    }
    std::FILE* file = std::fopen(path, modeText.c_str());
    if (!file)
        return nullptr;
    struct stat st;
    // A folder opened through fopen is closed again and refused with EISDIR, as the Win32 runtime
    // refuses it.
    if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

} // namespace Parvix::platform
