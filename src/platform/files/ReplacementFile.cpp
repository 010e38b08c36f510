#include "platform/files/ReplacementFile.h"

#include "platform/files/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Parvix::platform {

namespace {

// Tries at a fresh temporary name when another writer holds the one chosen.
constexpr int kTemporaryNameTries = 16;

std::string temporarySuffix() {
    static std::atomic<std::uint32_t> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return ".tmp" + std::to_string(static_cast<unsigned long long>(ticks)) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// The temporary's name beside `target`: the target's name and a suffix, the name cut short where
// both would not fit in a file name (NAME_MAX bytes), at the start of a UTF-8 character, so that
// any name the system takes can be replaced.
std::string temporaryName(const std::string& target) {
    const std::string suffix = temporarySuffix();
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t keep = target.size() - nameStart;
    if (keep + suffix.size() > NAME_MAX) {
        keep = NAME_MAX - suffix.size();
        while (keep > 0 && (static_cast<unsigned char>(target[nameStart + keep]) & 0xC0) == 0x80)
            --keep;
    }
    return target.substr(0, nameStart + keep) + suffix;
}

// Why a rename cannot put a file in the place of the entry at `path` itself (not what a link
// there leads to): in a folder with the sticky bit (/tmp, say) only the entry's owner, the
// folder's owner or a privileged user may replace it. Empty when nothing stops it.
std::string stickyFolderReason(const std::string& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0)
        return {};
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    struct stat parent {};
    if (::stat(folder.c_str(), &parent) != 0 || !(parent.st_mode & S_ISVTX))
        return {};
    const uid_t user = ::geteuid();
    // Root stands for the privilege to replace any user's file.
    if (user == 0 || entry.st_uid == user || parent.st_uid == user)
        return {};
    return "it belongs to another user, in a folder where only a file's owner may replace it";
}

} // namespace

bool takeOverMode(int fd, const struct stat& old) {
    mode_t mode = old.st_mode & 07777;
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    if (made.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // The members of the new file's group were no members of the old one's: they get what
        // all others got.
        mode &= ~mode_t{070} | ((mode & 07) << 3);
    }
    return ::fchmod(fd, mode) == 0;
}

std::string unwritableFileReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return stickyFolderReason(path);
    if (!S_ISREG(info.st_mode))
        return notRegularFileWords(info.st_mode);
    // The effective ids, as the rename's and every other check of the system's are made.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM))
        return "it is read-only to this user";
    return stickyFolderReason(path);
}

FileDescriptor createReplacement(const std::string& target, std::string& temporary) {
    if (!unwritableFileReason(target).empty()) {
        errno = EACCES;
        return FileDescriptor();
    }
    // The rename replaces the entry itself: a link gives way to a new file, which takes nothing
    // of the file it led to, someone else's maybe.
    struct stat old {};
    const bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        temporary = temporaryName(target);
        // "Exclusive": never open a file that someone else is writing.
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                 replacing ? 0600 : 0666));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return FileDescriptor();
        }
        if (replacing && !takeOverMode(fd.get(), old)) {
            const int error = errno;
            ::unlink(temporary.c_str());
            errno = error;
            return FileDescriptor();
        }
        return fd;
    }
    errno = EEXIST;
    return FileDescriptor();
}

} // namespace Parvix::platform
