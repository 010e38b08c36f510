#include "platform/files/ReplacementFile.h"

#include "platform/files/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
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
        return {};
    if (!S_ISREG(info.st_mode))
        return notRegularFileWords(info.st_mode);
    // The effective ids, as the rename's and every other check of the system's are made.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM))
        return "it is read-only to this user";
    return {};
}

FileDescriptor createReplacement(const std::string& target, std::string& temporary) {
    if (!unwritableFileReason(target).empty()) {
        errno = EACCES;
        return FileDescriptor();
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        temporary = target + temporarySuffix();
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
