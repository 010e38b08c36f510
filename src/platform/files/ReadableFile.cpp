#include "platform/files/ReadableFile.h"

#include "platform/files/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Parvix::platform {

FileDescriptor openForReading(const char* path, ReadRefusal& why) {
    why = {};
    // Non-blocking for the open only: a FIFO's open would otherwise wait for a writer.
    FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd) {
        why.error = errno;
        // A socket refuses the open itself, as may a device: what stands there says more.
        if (why.error != ENOENT && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
            why.type = st.st_mode & S_IFMT;
        return FileDescriptor();
    }
    if (::fstat(fd.get(), &st) != 0) {
        why.error = errno;
        return FileDescriptor();
    }
    if (!S_ISREG(st.st_mode)) {
        why.type = st.st_mode & S_IFMT;
        return FileDescriptor();
    }
    // Reads of a regular file ignore the flag; cleared all the same, so that whoever is handed
    // the descriptor (a library) never meets EAGAIN.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why.error = errno;
        return FileDescriptor();
    }
    return fd;
}

std::string nameOfOpenFile(const FileDescriptor& fd, const char* path) {
    std::string name = "/proc/self/fd/" + std::to_string(fd.get());
    struct stat viaName {};
    struct stat held {};
    if (::stat(name.c_str(), &viaName) == 0 && ::fstat(fd.get(), &held) == 0 &&
        viaName.st_dev == held.st_dev && viaName.st_ino == held.st_ino)
        return name;
    return path;
}

std::string refusalWords(const ReadRefusal& why) {
    if (why.notRegular())
        return notRegularFileWords(why.type);
    return std::generic_category().message(why.error);
}

bool readFileHead(const char* path, std::size_t count, std::string& head, ReadRefusal& why) {
    head.clear();
    const FileDescriptor fd = openForReading(path, why);
    if (!fd)
        return false;
    char buffer[4096];
    while (head.size() < count) {
        const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, count - head.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        head.append(buffer, std::size_t(got));
    }
    return true;
}

WholeRead readWholeFile(const char* path, std::size_t maxBytes, std::string& text,
                        ReadRefusal& why) {
    text.clear();
    const FileDescriptor fd = openForReading(path, why);
    if (!fd)
        return WholeRead::Refused;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why.error = errno;
        return WholeRead::Failed;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return WholeRead::TooLarge;
    // The file may still grow while it is read (a writer that does not replace it): it is read
    // to its end, but never past the size.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t length = 0;
    while (true) {
        if (length == text.size()) {
            if (text.size() > maxBytes) {
                text.clear();
                return WholeRead::TooLarge;
            }
            text.resize(std::min(text.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why.error = errno;
            text.clear();
            return WholeRead::Failed;
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    return WholeRead::Read;
}

} // namespace Parvix::platform
