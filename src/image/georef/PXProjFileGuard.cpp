#include "image/georef/PXProjFileGuard.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <ogr_srs_api.h>
#include <proj.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

namespace {

// The folders PROJ may take files from, in the order it looks. Guarded by foldersMutex, a leaf:
// the finder takes it from inside any PROJ call, under whatever lock the caller holds.
std::mutex& foldersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& folders() {
    static std::vector<std::string> list;
    return list;
}

// The folder without a trailing '/', its links resolved where it exists; empty for a relative
// one (the current folder's, whichever that is when PROJ looks).
std::string absoluteFolder(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return {};
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(std::string(path).c_str(), nullptr), &std::free);
    std::string folder = real ? std::string(real.get()) : std::string(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// A name PROJ may join to a folder: no part of it leaves the folder.
bool staysInFolder(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file finder of every context: a regular file of that name in a data folder; otherwise a
// path that opens nothing (a trailing '/' fails on anything but a folder, which PROJ cannot read
// as a file either) without blocking, so that PROJ does not go on to the current folder.
const char* findInDataFolders(PJ_CONTEXT*, const char* name, void*) {
    thread_local std::string found;
    try {
        const std::lock_guard lock(foldersMutex());
        const std::string_view asked = name ? name : "";
        if (staysInFolder(asked)) {
            for (const std::string& folder : folders()) {
                found = folder + "/" + std::string(asked);
                if (isRegularFile(found))
                    return found.c_str();
            }
        }
        const std::string first = folders().empty() ? std::string("/dev/null") : folders().front();
        found = first + "/" + std::string(staysInFolder(asked) ? asked : "unusable") + "/";
        return found.c_str();
    } catch (...) {
        // No memory for a path: a fixed one that opens nothing.
        return "/dev/null/";
    }
}

// PROJ's search path, as proj_info gives it: its folders joined with ':'. Under foldersMutex.
void takeProjFolders() {
    const std::string_view joined = proj_info().searchpath ? proj_info().searchpath : "";
    for (std::size_t start = 0; start <= joined.size();) {
        const std::size_t end = std::min(joined.find(':', start), joined.size());
        if (std::string folder = absoluteFolder(joined.substr(start, end - start)); !folder.empty())
            folders().push_back(std::move(folder));
        start = end + 1;
    }
}

// GDAL keeps its own search path for the contexts it makes, and puts it on those made already.
// Called without foldersMutex: neither library may call the finder while it is held.
void tellSearchPaths() {
    std::vector<std::string> copy;
    {
        const std::lock_guard lock(foldersMutex());
        copy = folders();
    }
    std::vector<const char*> paths;
    for (const std::string& folder : copy)
        paths.push_back(folder.c_str());
    paths.push_back(nullptr);
    OSRSetPROJSearchPaths(paths.data());
    proj_context_set_search_paths(nullptr, int(copy.size()), paths.data());
}

} // namespace

void guardProjFiles() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        // The folders before the finder: PROJ reads its proj.ini once per process, through the
        // finder, when network access is first set, and every context made later takes the
        // settings read then. The finder must know the data folders by that time, or PROJ reads
        // none. Without folders (no memory for them) the finder answers nothing at all.
        try {
            const std::lock_guard lock(foldersMutex());
            takeProjFolders();
        } catch (...) {
            // Left with fewer folders, PROJ finds less, and still nothing elsewhere.
        }
        proj_context_set_file_finder(nullptr, findInDataFolders, nullptr);
        // Whatever proj.ini says of the network, read just before: off.
        proj_context_set_enable_network(nullptr, 0);
        OSRSetPROJEnableNetwork(FALSE);
        try {
            tellSearchPaths();
        } catch (...) {
            // GDAL's contexts keep PROJ's own search path, and the finder all the same.
        }
    });
}

int addProjDataFolder(const char* path) {
    guardProjFiles();
    return statusOf([&] {
        std::string folder = absoluteFolder(path ? path : "");
        if (folder.empty())
            return Status::Failure;
        {
            const std::lock_guard lock(foldersMutex());
            folders().insert(folders().begin(), std::move(folder));
        }
        tellSearchPaths();
        return Status::Ok;
    });
}

} // namespace Parvix
