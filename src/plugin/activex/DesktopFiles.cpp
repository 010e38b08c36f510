#include "plugin/activex/DesktopFiles_internal.h"

#include "core/PXStatus.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystem.h"
#include "platform/files/ReplacementFile.h"
#include "platform/files/SettingsFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace Parvix::detail {

namespace {

namespace win32 = platform::win32;

// E_FAIL: a tool that ran and failed gives no Win32 error number.
constexpr int kToolFailed = static_cast<int>(0x80004005u);

constexpr std::string_view kDesktopId = "tellura-host.desktop";
constexpr std::string_view kMimePackage = "tellura.xml";
constexpr std::string_view kDefaultApplications = "[Default Applications]";
constexpr std::array<std::string_view, 3> kDefaultTypes{
    "x-scheme-handler/jpip", "x-scheme-handler/wvxlet", "image/x-wavix-image"};

int failureOfErrno(const std::string& path) {
    return Status::fromWin32Error(platform::win32ErrorFromErrno(errno, path.c_str()));
}

// The base directory rules ignore a relative path.
std::string absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

std::string userFolder(const char* variable, std::string_view belowHome) {
    if (std::string folder = absoluteFromEnvironment(variable); !folder.empty())
        return folder;
    if (std::string home = absoluteFromEnvironment("HOME"); !home.empty())
        return home + std::string(belowHome);
    return {};
}

bool isAbsolute(const std::string& path) {
    return path.starts_with('/');
}

// The base directory rules make a user's missing folders private.
int makeFolders(const std::string& folder, bool system) {
    const mode_t mode = system ? 0755 : 0700;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string above = folder.substr(0, slash);
        if (::mkdir(above.c_str(), mode) != 0 && errno != EEXIST)
            return failureOfErrno(above);
        if (slash == std::string::npos)
            return 0;
    }
}

// The text goes to a temporary file beside the target, renamed into place once complete, so a
// reader sees the old file or the new one. The file keeps its mode and group
// (platform::takeOverMode); a new one is readable by all, as the desktop's programs and other
// users' sessions read them. A link in the file's place stays and its target is replaced, as in
// every settings file.
int replaceFile(const std::string& written, std::string_view text) {
    std::string path;
    bool linked = false;
    if (!platform::settingsFileTarget(written, path, linked))
        return failureOfErrno(written);
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string temporary = path + ".new-XXXXXX";
    platform::FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return failureOfErrno(temporary);
    const bool moded =
        replacing ? platform::takeOverMode(fd.get(), old) : ::fchmod(fd.get(), 0644) == 0;
    int status = moded ? 0 : failureOfErrno(temporary);
    for (std::string_view rest = text; status == 0 && !rest.empty();) {
        const ssize_t put = ::write(fd.get(), rest.data(), rest.size());
        if (put > 0)
            rest.remove_prefix(static_cast<std::size_t>(put));
        else if (errno != EINTR)
            status = failureOfErrno(temporary);
    }
    if (status == 0 && (::fsync(fd.get()) != 0 || !fd.close()))
        status = failureOfErrno(temporary);
    if (status == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        status = failureOfErrno(path);
    if (status != 0)
        ::unlink(temporary.c_str());
    return status;
}

int removeFile(const std::string& path, bool& removed) {
    const int status = platform::deleteFile(path.c_str());
    removed = status == 0;
    return status == 0 || status == win32::FileNotFound || status == win32::PathNotFound
               ? 0
               : Status::fromWin32Error(status);
}

// One argument of an Exec line: quoted when it holds a reserved character, with the quoting's
// own escapes, then the escapes of every desktop entry text.
std::string execArgument(std::string_view argument) {
    std::string quoted;
    const bool quote = argument.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string_view::npos;
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
    }
    if (quote)
        quoted = "\"" + quoted + "\"";
    std::string text;
    for (char c : quoted) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '%')
            text += "%%";
        else
            text += c;
    }
    return text;
}

// The field code %u stays bare: the launcher quotes what it puts in its place.
std::string desktopEntry(const std::string& host) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tellura\n"
           "Comment=View large raster images\n"
           "Exec=" +
           execArgument(host) +
           " --src %u\n"
           "MimeType=image/x-wavix-image;image/jpeg2000;image/x-wvxlet-image;image/jpip-stream;"
           "image/jpp-stream;image/jpt-stream;x-scheme-handler/jpip;x-scheme-handler/wvxlet;\n"
           // It opens what it is handed; started from a menu it would have nothing to show.
           "NoDisplay=true\n"
           "Terminal=false\n";
}

// .jp2 and .jpx keep the types the system gives them.
constexpr std::string_view kMimePackageText =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="image/x-wavix-image">
    <comment>Parvix Wavix Image</comment>
    <magic priority="50">
      <match type="string" offset="0" value="wavx"/>
    </magic>
    <glob pattern="*.wx2"/>
    <glob pattern="*.wx3"/>
    <glob pattern="*.wx4"/>
    <glob pattern="*.wvx"/>
  </mime-type>
  <mime-type type="image/x-wvxlet-image">
    <comment>Parvix Wavix Image Stream</comment>
  </mime-type>
  <mime-type type="image/jpip-stream">
    <comment>Parvix JPIP Image Stream</comment>
  </mime-type>
  <mime-type type="image/jpp-stream">
    <comment>Parvix JPIP Image Stream</comment>
  </mime-type>
  <mime-type type="image/jpt-stream">
    <comment>Parvix JPIP Image Stream</comment>
  </mime-type>
</mime-info>
)";

// Only the system's own folders: the environment does not choose the program that runs.
std::string findTool(std::string_view name) {
    for (std::string_view folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(folder) + std::string(name);
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

int updateMimeDatabase(const std::string& mimeFolder, const RegistrationOptions& options) {
    const std::string tool = findTool("update-mime-database");
    if (tool.empty()) {
        if (options.note)
            options.note("update-mime-database is not installed (package shared-mime-info): " +
                         mimeFolder + " was not rebuilt");
        return 0;
    }
    std::string name = "update-mime-database";
    std::string folder = mimeFolder;
    char* const argv[] = {name.data(), folder.data(), nullptr};
    pid_t child = 0;
    if (const int error = ::posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv, environ)) {
        errno = error;
        return failureOfErrno(tool);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return failureOfErrno(tool);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kToolFailed;
}

// ---- mimeapps.list ----

std::vector<std::string> splitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string_view::npos;
         start = end + 1)
        parts.emplace_back(text.substr(start, end - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string joinText(const std::vector<std::string>& parts, char separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool isGroupHeader(std::string_view line) {
    return line.starts_with('[');
}

// Where the value of a line that names one of our types starts, or npos for any other line.
std::size_t ourValueStart(std::string_view line, std::size_t& type) {
    const std::size_t equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos)
        return std::string_view::npos;
    const std::string_view key = trimmed(line.substr(0, equals));
    for (type = 0; type < kDefaultTypes.size(); ++type) {
        if (key == kDefaultTypes[type])
            return std::min(line.find_first_not_of(" \t", equals + 1), line.size());
    }
    return std::string_view::npos;
}

// The line's text up to its value stays as it was, so that taking our entry out again gives back
// the user's line byte for byte.
void putOursFirst(std::string& line, std::size_t valueStart) {
    const std::string value = line.substr(valueStart);
    if (trimmed(splitText(value, ';').front()) == kDesktopId)
        return;
    line =
        line.substr(0, valueStart) + std::string(kDesktopId) + (value.empty() ? "" : ";") + value;
}

// Our entry comes first in every line of our types. A missing line goes after the last line of
// the first default applications group, which is made at the end of the file when there is none.
std::string withOurDefaults(std::string_view text) {
    std::vector<std::string> lines = splitText(text, '\n');
    std::array<bool, kDefaultTypes.size()> found{};
    std::optional<std::size_t> insertAt;
    bool inGroup = false;
    bool inFirstGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isGroupHeader(lines[i])) {
            inGroup = trimmed(lines[i]) == kDefaultApplications;
            inFirstGroup = inGroup && !insertAt;
            if (inFirstGroup)
                insertAt = i + 1;
            continue;
        }
        if (inFirstGroup && !trimmed(lines[i]).empty())
            insertAt = i + 1;
        std::size_t type = 0;
        if (const std::size_t start = inGroup ? ourValueStart(lines[i], type) : std::string::npos;
            start != std::string::npos) {
            found[type] = true;
            putOursFirst(lines[i], start);
        }
    }
    std::vector<std::string> missing;
    for (std::size_t type = 0; type < kDefaultTypes.size(); ++type) {
        if (!found[type])
            missing.push_back(std::string(kDefaultTypes[type]) + "=" + std::string(kDesktopId));
    }
    if (!missing.empty() && !insertAt) {
        // The last piece is empty when the text ends with a line break.
        if (!lines.back().empty())
            lines.emplace_back();
        lines.back() = std::string(kDefaultApplications);
        lines.emplace_back();
        insertAt = lines.size() - 1;
    }
    if (!missing.empty())
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), missing.begin(),
                     missing.end());
    return joinText(lines, '\n');
}

// Takes our entry out of the lines of our types; a line left with no entry goes, and so does a
// group header left with no line after it.
std::string withoutOurDefaults(std::string_view text) {
    const bool endsWithBreak = text.ends_with('\n');
    if (endsWithBreak)
        text.remove_suffix(1);
    const std::vector<std::string> lines = splitText(text, '\n');
    std::vector<std::string> kept;
    bool inGroup = false;
    bool emptied = false;
    std::size_t header = 0;
    const auto dropEmptiedGroup = [&] {
        if (emptied && header + 1 == kept.size())
            kept.pop_back();
        emptied = false;
    };
    for (const std::string& line : lines) {
        if (isGroupHeader(line)) {
            dropEmptiedGroup();
            inGroup = trimmed(line) == kDefaultApplications;
            header = kept.size();
        }
        std::size_t type = 0;
        const std::size_t start = inGroup ? ourValueStart(line, type) : std::string::npos;
        if (start == std::string::npos) {
            kept.push_back(line);
            continue;
        }
        std::vector<std::string> entries = splitText(std::string_view(line).substr(start), ';');
        std::erase_if(entries, [](const std::string& e) { return trimmed(e) == kDesktopId; });
        const bool none = std::all_of(entries.begin(), entries.end(),
                                      [](const std::string& e) { return trimmed(e).empty(); });
        if (none)
            emptied = true;
        else
            kept.push_back(line.substr(0, start) + joinText(entries, ';'));
    }
    dropEmptiedGroup();
    if (kept.empty())
        return {};
    return joinText(kept, '\n') + (endsWithBreak ? "\n" : "");
}

// A settings file of the desktop (mimeapps.list), the hive files' rules: only a regular file of a
// bounded size is read, and a FIFO, device or folder in its place is refused, said in a note. An
// absent file reads as empty.
int readSettingsText(const RegistrationOptions& options, const std::string& path,
                     std::string& text) {
    int error = 0;
    const platform::SettingsRead read =
        platform::readSettingsFile(path, platform::kMaxSettingsFileBytes, text, error);
    if (read == platform::SettingsRead::Read || read == platform::SettingsRead::Missing)
        return 0;
    if (options.note)
        options.note(platform::settingsReadWords(path, read, error));
    if (read == platform::SettingsRead::Unreadable)
        return Status::fromWin32Error(platform::win32ErrorFromErrno(error, path.c_str()));
    return Status::fromWin32Error(win32::AccessDenied);
}

// A user who keeps mimeapps.list elsewhere (in a folder of dotfiles) links it into place: the
// file edited is the link's target, and the link stays, said in a note. A link to nothing is
// refused: its target's folder is not ours to make.
int editMimeApps(const RegistrationOptions& options, const DesktopFolders& folders,
                 std::string (*edit)(std::string_view)) {
    const std::string written = folders.config + "/mimeapps.list";
    std::string path;
    bool linked = false;
    if (!platform::settingsFileTarget(written, path, linked)) {
        const int status = failureOfErrno(written);
        if (options.note)
            options.note(written + " is a link that leads to no file: it is left alone");
        return status;
    }
    std::string text;
    if (const int status = readSettingsText(options, written, text))
        return status;
    const std::string edited = edit(text);
    if (edited == text)
        return 0;
    if (linked && options.note)
        options.note(written + " is a link: its target " + path + " is edited");
    // An emptied file behind a link stays, empty, so that the link does not dangle.
    if (edited.empty() && !linked) {
        bool removed = false;
        return removeFile(path, removed);
    }
    if (const int status = makeFolders(folders.config, options.system))
        return status;
    return replaceFile(path, edited);
}

} // namespace

int findDesktopFolders(const RegistrationOptions& options, DesktopFolders& folders) {
    if ((!options.dataFolder.empty() && !isAbsolute(options.dataFolder)) ||
        (!options.configFolder.empty() && !isAbsolute(options.configFolder)))
        return Status::fromWin32Error(win32::InvalidParameter);
    folders.data = !options.dataFolder.empty() ? options.dataFolder
                   : options.system            ? "/usr/local/share"
                                               : userFolder("XDG_DATA_HOME", "/.local/share");
    folders.config = !options.configFolder.empty() ? options.configFolder
                     : options.system              ? "/usr/local/share/applications"
                                                   : userFolder("XDG_CONFIG_HOME", "/.config");
    return folders.data.empty() || folders.config.empty()
               ? Status::fromWin32Error(win32::PathNotFound)
               : 0;
}

int writeDesktopFiles(const RegistrationOptions& options, const DesktopFolders& folders) {
    const std::string applications = folders.data + "/applications";
    const std::string packages = folders.data + "/mime/packages";
    if (const int status = makeFolders(applications, options.system))
        return status;
    if (const int status = replaceFile(applications + "/" + std::string(kDesktopId),
                                       desktopEntry(options.hostPath)))
        return status;
    if (const int status = makeFolders(packages, options.system))
        return status;
    if (const int status =
            replaceFile(packages + "/" + std::string(kMimePackage), kMimePackageText))
        return status;
    if (const int status = updateMimeDatabase(folders.data + "/mime", options))
        return status;
    return editMimeApps(options, folders, withOurDefaults);
}

int removeDesktopFiles(const RegistrationOptions& options, const DesktopFolders& folders) {
    FirstFailure first;
    bool entryRemoved = false;
    bool packageRemoved = false;
    first(removeFile(folders.data + "/applications/" + std::string(kDesktopId), entryRemoved));
    first(removeFile(folders.data + "/mime/packages/" + std::string(kMimePackage), packageRemoved));
    if (packageRemoved)
        first(updateMimeDatabase(folders.data + "/mime", options));
    first(editMimeApps(options, folders, withoutOurDefaults));
    return static_cast<int>(first.status());
}

} // namespace Parvix::detail
