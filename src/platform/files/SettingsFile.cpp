#include "platform/files/SettingsFile.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Parvix::platform {

SettingsRead readSettingsFile(const std::string& path, std::size_t maxBytes, std::string& text,
                              int& error) {
    text.clear();
    error = 0;
    // Non-blocking, so that a FIFO in the file's place is refused (it is no regular file) instead
    // of waiting for a writer that never comes. Reads of a regular file ignore it.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return SettingsRead::Missing;
        error = errno;
        return SettingsRead::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = errno;
        return SettingsRead::Unreadable;
    }
    if (!S_ISREG(st.st_mode))
        return SettingsRead::NotRegularFile;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return SettingsRead::TooLarge;
    // The file may still grow while it is read (a writer that does not replace it): it is read
    // to its end, but never past the size.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t length = 0;
    while (true) {
        if (length == text.size()) {
            if (text.size() > maxBytes) {
                text.clear();
                return SettingsRead::TooLarge;
            }
            text.resize(std::min(text.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            text.clear();
            return SettingsRead::Unreadable;
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    return SettingsRead::Read;
}

std::string settingsReadWords(const std::string& path, SettingsRead result, int error) {
    switch (result) {
    case SettingsRead::Read:
    case SettingsRead::Missing:
        break;
    case SettingsRead::NotRegularFile: {
        struct stat st {};
        const char* kind =
            ::stat(path.c_str(), &st) == 0 ? fileTypeWords(st.st_mode) : "no regular file";
        return path + " is " + kind + ", not a regular file: it is neither read nor replaced";
    }
    case SettingsRead::TooLarge:
        return path + " is larger than a settings file may be: it is neither read nor replaced";
    case SettingsRead::Unreadable:
        return path + " cannot be read: " + std::generic_category().message(error);
    }
    return {};
}

bool settingsFileTarget(const std::string& path, std::string& target, bool& linked) {
    struct stat st {};
    linked = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!linked) {
        target = path;
        return true;
    }
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return false;
    target = resolved.get();
    return true;
}

} // namespace Parvix::platform
