#include "platform/registry/HiveStore_internal.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/ReplacementFile.h"
#include "platform/files/SettingsFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace Parvix::platform::registry::detail {

namespace {

std::atomic<void (*)()> g_beforeRename{nullptr};

// Removes a temporary file unless it was renamed into place. A process killed before that
// leaves it behind, which harms no one: readers never look at it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    void release() { m_path.clear(); }

private:
    std::string m_path;
};

const char* fileName(Hive hive) {
    switch (hive) {
    case Hive::ClassesRoot:
        return "classes.reg";
    case Hive::CurrentUser:
        return "user.reg";
    case Hive::LocalMachine:
        break;
    }
    return "machine.reg";
}

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty when the user has no home to keep the file in.
std::string hiveFolder(Hive hive) {
    if (std::string root = environmentText("TELLURA_REGISTRY_ROOT"); !root.empty())
        return root;
    if (hive == Hive::LocalMachine)
        return TELLURA_INSTALL_PREFIX "/share/tellura";
    // The base directory rules ignore a relative XDG_CONFIG_HOME.
    if (std::string config = environmentText("XDG_CONFIG_HOME"); config.starts_with('/'))
        return config + "/tellura";
    if (std::string home = environmentText("HOME"); !home.empty())
        return home + "/.config/tellura";
    return {};
}

long errorOf(int error, const std::string& path) {
    return win32ErrorFromErrno(error, path.c_str());
}

// Makes the folder and any missing folders above it, private to the user.
long makeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string above = folder.substr(0, slash);
        if (::mkdir(above.c_str(), 0700) != 0 && errno != EEXIST)
            return errorOf(errno, above);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errorOf(errno, folder);
    return 0;
}

// Why the calling thread's last hive call failed, in words (see lastRegistryRefusal).
thread_local std::string t_refusal;

long refused(long status, std::string words) {
    t_refusal = std::move(words);
    return status;
}

// Opens the lock file at `path` (made when missing) and takes its exclusive lock, waiting for
// another holder; none, with the refusal recorded in `status`, when it cannot. A link in its place
// is refused, never followed: it could make us create or open any file the user may write.
FileDescriptor takeLock(const std::string& path, long& status) {
    FileDescriptor fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) {
        const int error = errno;
        status = refused(errorOf(error, path),
                         error == ELOOP ? path + " is a link, which a lock file may not be: it "
                                                 "is never followed (remove it)"
                                        : path + " cannot be opened as a lock file: " +
                                              std::generic_category().message(error));
        return FileDescriptor();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        status =
            refused(win32::AccessDenied, settingsReadWords(path, SettingsRead::NotRegularFile, 0));
        return FileDescriptor();
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            status = refused(errorOf(error, path),
                             path + " cannot be locked: " + std::generic_category().message(error));
            return FileDescriptor();
        }
    }
    return fd;
}

long readHiveFile(const std::string& path, Key& root) {
    root = Key{};
    std::string text;
    int error = 0;
    const SettingsRead read = readSettingsFile(path, kMaxHiveBytes, text, error);
    switch (read) {
    case SettingsRead::Read:
        break;
    case SettingsRead::Missing:
        return 0;
    case SettingsRead::TooLarge:
        return refused(win32::BadDb, settingsReadWords(path, read, error));
    case SettingsRead::NotRegularFile:
    case SettingsRead::Unreadable:
        return refused(error == ENOMEM ? win32::NotEnoughMemory : win32::AccessDenied,
                       settingsReadWords(path, read, error));
    }
    if (const long status = parseHive(text, root))
        return refused(status, path + " is not a registry file of this program (a line of it "
                                      "does not parse): it is neither read nor replaced");
    return 0;
}

long writeAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errorOf(errno, path);
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

// The new text goes to a temporary file in the same folder and is renamed over the old file
// only once it is on disk, so that a crash at any point leaves either the old or the new file.
// A new hive is private; one that is replaced keeps its mode and group, as its user set them.
long replaceFile(const std::string& folder, const std::string& file, std::string_view text) {
    std::string temporaryPath = file + ".new-XXXXXX";
    FileDescriptor fd(::mkostemp(temporaryPath.data(), O_CLOEXEC)); // mode 0600
    if (!fd)
        return errorOf(errno, temporaryPath);
    TemporaryFile temporary(temporaryPath);
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) && !takeOverMode(fd.get(), old))
        return errorOf(errno, temporaryPath);
    if (const long status = writeAll(fd.get(), text, temporaryPath))
        return status;
    if (::fsync(fd.get()) != 0 || !fd.close())
        return errorOf(errno, temporaryPath);
    if (void (*hook)() = g_beforeRename.load())
        hook();
    if (::rename(temporaryPath.c_str(), file.c_str()) != 0)
        return errorOf(errno, file);
    temporary.release();
    // The rename itself lasts only once the folder is synced. It is done by now for every
    // reader, so a failure here is not the caller's to handle.
    const FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd)
        (void)::fsync(folderFd.get());
    return 0;
}

} // namespace

long readHive(Hive hive, Key& root) {
    t_refusal.clear();
    const std::string folder = hiveFolder(hive);
    if (folder.empty())
        return refused(win32::AccessDenied, "there is no home folder to keep settings in");
    return readHiveFile(folder + "/" + fileName(hive), root);
}

long updateHive(Hive hive, const std::function<long(Key& root, bool& changed)>& change) {
    t_refusal.clear();
    if (hive == Hive::LocalMachine)
        return refused(win32::AccessDenied, "the machine's settings are never written");
    const std::string folder = hiveFolder(hive);
    if (folder.empty())
        return refused(win32::AccessDenied, "there is no home folder to keep settings in");
    if (const long status = makeFolders(folder))
        return refused(status, folder + " cannot be made");
    const std::string file = folder + "/" + fileName(hive);
    // Held until this call returns: guards the hive file from our read to our rename. Readers
    // take no lock, since the rename swaps whole files.
    long lockStatus = 0;
    const FileDescriptor lock = takeLock(file + ".lock", lockStatus);
    if (!lock)
        return lockStatus;
    Key root;
    if (const long status = readHiveFile(file, root))
        return status;
    bool changed = false;
    if (const long status = change(root, changed); status != 0 || !changed)
        return status;
    const std::string text = formatHive(root);
    if (text.size() > kMaxHiveBytes)
        return refused(win32::RegistryQuotaLimit,
                       file + " would grow larger than a settings file may be");
    // A link in the file's place is kept: its target is what is rewritten.
    std::string target;
    bool linked = false;
    if (!settingsFileTarget(file, target, linked))
        return refused(win32::AccessDenied,
                       file + " is a link that leads to no file: it is left alone");
    const std::size_t slash = target.rfind('/');
    const std::string targetFolder = slash == std::string::npos ? "." : target.substr(0, slash);
    if (const long status = replaceFile(targetFolder, target, text))
        return refused(status, target + " cannot be replaced");
    return 0;
}

void setBeforeRenameHook(void (*hook)()) {
    g_beforeRename.store(hook);
}

} // namespace Parvix::platform::registry::detail

namespace Parvix::platform::registry {

std::string lastRegistryRefusal() {
    return detail::t_refusal;
}

long HiveSession::begin(Hive hive, HiveSession& out) {
    detail::t_refusal.clear();
    out = HiveSession();
    if (hive == Hive::LocalMachine)
        return detail::refused(win32::AccessDenied, "the machine's settings are never written");
    const std::string folder = detail::hiveFolder(hive);
    if (folder.empty())
        return detail::refused(win32::AccessDenied, "there is no home folder to keep settings in");
    if (const long status = detail::makeFolders(folder))
        return detail::refused(status, folder + " cannot be made");
    long status = 0;
    out.m_lock = detail::takeLock(folder + "/" + detail::fileName(hive) + ".session.lock", status);
    return out.m_lock ? 0 : status;
}

} // namespace Parvix::platform::registry
