#include "host/FileArguments.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace Parvix::host {

std::string unreadableFileReason(const std::string& path) {
    // Non-blocking: a FIFO's open would otherwise wait for a writer.
    const platform::FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::strerror(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::strerror(errno);
    return S_ISREG(info.st_mode) ? std::string() : platform::notRegularFileWords(info.st_mode);
}

} // namespace Parvix::host
