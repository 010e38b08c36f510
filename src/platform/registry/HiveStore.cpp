#include "platform/registry/HiveStore_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Parvix::platform::registry::detail {

namespace {

std::atomic<void (*)()> g_beforeRename{nullptr};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    explicit operator bool() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    // Closing is where a delayed write error shows, so it is checked once the file is written.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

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

long readText(int fd, std::string& text) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return win32::AccessDenied;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxHiveBytes)
        return win32::BadDb;
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t length = 0;
    // The file may still grow while we read (a writer that does not replace it): read to its
    // end, but never past the cap.
    while (true) {
        if (length == text.size()) {
            if (text.size() > kMaxHiveBytes)
                return win32::BadDb;
            text.resize(std::min(text.size() * 2, kMaxHiveBytes + 1));
        }
        const ssize_t got = ::read(fd, text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return win32::AccessDenied;
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    return 0;
}

long readHiveFile(const std::string& path, Key& root) {
    root = Key{};
    // Non-blocking, so that a FIFO or a device in the file's place is refused (it is no regular
    // file) instead of waiting for a writer that never comes. Reads of a regular file ignore it.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return 0;
        return errno == ENOMEM ? win32::NotEnoughMemory : win32::AccessDenied;
    }
    std::string text;
    if (const long status = readText(fd.get(), text))
        return status;
    return parseHive(text, root);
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
long replaceFile(const std::string& folder, const std::string& file, std::string_view text) {
    std::string temporaryPath = file + ".new-XXXXXX";
    FileDescriptor fd(::mkostemp(temporaryPath.data(), O_CLOEXEC)); // mode 0600
    if (!fd)
        return errorOf(errno, temporaryPath);
    TemporaryFile temporary(temporaryPath);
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
    const std::string folder = hiveFolder(hive);
    if (folder.empty())
        return win32::AccessDenied;
    return readHiveFile(folder + "/" + fileName(hive), root);
}

long updateHive(Hive hive, const std::function<long(Key& root, bool& changed)>& change) {
    if (hive == Hive::LocalMachine)
        return win32::AccessDenied;
    const std::string folder = hiveFolder(hive);
    if (folder.empty())
        return win32::AccessDenied;
    if (const long status = makeFolders(folder))
        return status;
    const std::string file = folder + "/" + fileName(hive);
    const std::string lockPath = file + ".lock";
    // Held until this call returns: guards the hive file from our read to our rename. Readers
    // take no lock, since the rename swaps whole files. A link in its place is refused, never
    // followed: it could make us create or open any file the user may write.
    const FileDescriptor lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!lock)
        return errorOf(errno, lockPath);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return errorOf(errno, lockPath);
    }
    Key root;
    if (const long status = readHiveFile(file, root))
        return status;
    bool changed = false;
    if (const long status = change(root, changed); status != 0 || !changed)
        return status;
    const std::string text = formatHive(root);
    if (text.size() > kMaxHiveBytes)
        return win32::RegistryQuotaLimit;
    return replaceFile(folder, file, text);
}

void setBeforeRenameHook(void (*hook)()) {
    g_beforeRename.store(hook);
}

} // namespace Parvix::platform::registry::detail
