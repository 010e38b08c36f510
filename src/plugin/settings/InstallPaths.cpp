/*
 * Finds the plug-in's data folders on disk and hands them to the georeferencing libraries.
 * findInstallPath tries the local machine's InstallPath value first, then the folder of the
 * library registered as the control class's in-process server. A candidate counts only if the
 * named subfolder exists there. setUpGeoreferencingData runs the lookups for "gdal" and "proj"
 * once per process and keeps the resulting status for later callers.
 */
#include "plugin/settings/InstallPaths.h"

#include "core/PXStatus.h"
#include "image/georef/PXSpatialReference.h"
#include "platform/registry/Registry.h"
#include "plugin/PluginIds.h"
#include "support/path/PXFileSystem.h"

#include <mutex>
#include <string>

namespace Parvix {

namespace reg = platform::registry;

namespace {

constexpr std::string_view kInstallKey = "Software\\Parvix\\Parvix Tellura Browser Plug-in";
// The longest install path the setting may hold, its terminating zero included.
constexpr std::size_t kInstallPathBytes = 260;
constexpr std::size_t kModulePathBytes = 4096;

// Assigns `folder` only when the joined path exists, so a failed try leaves the caller's folder as
// it was.
bool existingFolder(const PXFilePath& base, const char* name, PXFilePath& folder) {
    PXFilePath candidate(base.utf8Path(), name, PXPathUtf8);
    if (!pathExists(candidate))
        return false;
    folder = std::move(candidate);
    return true;
}

} // namespace

int findInstallPath(const char* name, PXFilePath& folder) {
    std::string text;
    reg::RegKey machine;
    if (reg::RegKey::open(reg::Hive::LocalMachine, kInstallKey, reg::Access::Read, machine) == 0 &&
        machine.queryString("InstallPath", text, kInstallPathBytes) == 0 && !text.empty() &&
        existingFolder(PXFilePath(text.c_str(), PXPathUtf8), name, folder))
        return Status::Ok;
    // For example, CLSID\{<kControlClassId>}\InprocServer32, whose default value "" holds the
    // library's file path; parent() then drops the file name.
    std::string classKey = "CLSID\\{";
    classKey.append(kControlClassId).append("}\\InprocServer32");
    reg::RegKey server;
    if (reg::RegKey::open(reg::Hive::ClassesRoot, classKey, reg::Access::Read, server) == 0 &&
        server.queryString("", text, kModulePathBytes) == 0 && !text.empty() &&
        existingFolder(PXFilePath(text.c_str(), PXPathUtf8).parent(), name, folder))
        return Status::Ok;
    return Status::PluginRegistry;
}

int setUpGeoreferencingData() {
    static std::once_flag once;
    static int status = Status::Ok;
    // Only the PROJ step can change the kept status. GDAL's result is discarded, and a folder not
    // found or without a native form leaves status at Ok.
    std::call_once(once, [] {
        // A folder that is not there is no failure: the system's own data serve.
        PXFilePath folder;
        // GDAL takes the system's form of the path, not the path class's text.
        if (findInstallPath("gdal", folder) == Status::Ok)
            if (const std::optional<std::string> native = nativeFilePath(folder))
                (void)setGdalDataDirectory(native->c_str());
        if (findInstallPath("proj", folder) == Status::Ok)
            if (const std::optional<std::string> native = nativeFilePath(folder))
                status = setProjSearchPath(native->c_str());
    });
    return status;
}

} // namespace Parvix
