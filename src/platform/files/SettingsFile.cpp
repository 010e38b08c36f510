/*
 * Turns readWholeFile's outcomes into settings results, words for those results, and the file a
 * rewrite replaces. settingsReadWords takes the result and error that readSettingsFile gave and
 * builds the message from them. settingsFileTarget follows a link in the file's place to its final
 * target.
 */
#include "platform/files/SettingsFile.h"

#include "platform/files/FileSystem.h"
#include "platform/files/ReadableFile.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace Parvix::platform {

SettingsRead readSettingsFile(const std::string& path, std::size_t maxBytes, std::string& text,
                              int& error) {
    ReadRefusal why;
    const WholeRead read = readWholeFile(path.c_str(), maxBytes, text, why);
    // Reset here, so that only Unreadable carries an errno.
    error = 0;
    switch (read) {
    case WholeRead::Read:
        return SettingsRead::Read;
    case WholeRead::TooLarge:
        return SettingsRead::TooLarge;
    case WholeRead::Refused:
        if (why.notRegular())
            return SettingsRead::NotRegularFile;
        // Only ENOENT counts as Missing. Because open follows links, a link that leads nowhere
        // also reads as Missing.
        if (why.error == ENOENT)
            return SettingsRead::Missing;
        break;
    case WholeRead::Failed:
        break;
    }
    error = why.error;
    return SettingsRead::Unreadable;
}

std::string settingsReadWords(const std::string& path, SettingsRead result, int error) {
    switch (result) {
    case SettingsRead::Read:
    case SettingsRead::Missing:
        break;
    case SettingsRead::NotRegularFile: {
        struct stat st {};
        // The result carries no type, so the file is looked at again. If it has gone meanwhile,
        // the words fall back to "no regular file".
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
    // realpath with a null buffer allocates its answer, which free must release. It fails with
    // errno set for a link whose target is missing.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return false;
    target = resolved.get();
    return true;
}

} // namespace Parvix::platform
