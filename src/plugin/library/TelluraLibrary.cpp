// The entry points of libtellura.so, the only names it exports: the COM-style server's four and
// the NPAPI shell's three. Everything else of the library stays inside it.

#include "core/PXStatus.h"
#include "image/georef/PXProjFileGuard.h"
#include "platform/com/ClassFactory.h"
#include "plugin/PluginIds.h"
#include "plugin/activex/CInternetProtocol.h"
#include "plugin/activex/CNimbraPlugin.h"
#include "plugin/activex/Registration.h"
#include "plugin/npapi/NpapiEntryPoints.h"
#include "support/util/PXShownText.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace Parvix;
namespace com = platform::com;

// The library's own path, from the loader.
std::optional<std::string> libraryPath() {
    Dl_info info{};
    // dladdr on a function of this library names the shared object holding it, not the program
    // that loaded it; no name gives nullopt.
    if (dladdr(reinterpret_cast<const void*>(&libraryPath), &info) == 0 || !info.dli_fname)
        return std::nullopt;
    std::error_code failed;
    // canonical resolves links and relative names, so the host is looked for beside the real file;
    // a path that no longer exists gives nullopt.
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, failed);
    if (failed)
        return std::nullopt;
    return path.string();
}

// The host program: beside the library (a build tree), else in the install prefix's bin.
std::string hostPath(const std::string& library) {
    const std::filesystem::path beside =
        std::filesystem::path(library).parent_path() / "tellura-host";
    std::error_code failed;
    if (std::filesystem::exists(beside, failed))
        return beside.string();
    // Also taken when exists fails with an error, not only when the file is absent.
    return std::string(TELLURA_INSTALL_PREFIX) + "/bin/tellura-host";
}

RegistrationOptions registrationOptions(bool& found) {
    RegistrationOptions options;
    // The one who registers reads why a step was left undone or refused: the answer itself is a
    // number.
    options.note = [](std::string_view text) {
        // Each note goes through shownText before it reaches stderr, one line per note, prefixed
        // "tellura:".
        const std::string shown = shownText(text);
        std::fprintf(stderr, "tellura: %s\n", shown.c_str());
    };
    const std::optional<std::string> library = libraryPath();
    // Register and unregister refuse with E_FAIL when the library's own path is unknown, before
    // any step is taken.
    found = library.has_value();
    if (library) {
        options.libraryPath = *library;
        options.hostPath = hostPath(*library);
    }
    return options;
}

template <class T>
com::HRESULT factoryOf(const com::GUID* iid, void** out) {
    // A new factory for T, asked for the caller's interface; QueryInterface's result is the
    // answer.
    return com::makeObject<com::ClassFactory<T>>()->QueryInterface(*iid, out);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) com::HRESULT
DllGetClassObject(const com::GUID* clsid, const com::GUID* iid, void** out) {
    // A null out is refused before anything else; from here *out stays null on every failure.
    if (!out)
        return com::E_POINTER;
    *out = nullptr;
    if (!clsid || !iid)
        return com::E_INVALIDARG;
    // Called before any object can be made, as NP_GetEntryPoints and NP_Initialize do.
    guardProjFiles();
    try {
        // Only the two class ids are served; any other falls to CLASS_E_CLASSNOTAVAILABLE.
        if (*clsid == *com::parseGuid(kControlClassId))
            return factoryOf<CNimbraPlugin>(iid, out);
        if (*clsid == *com::parseGuid(kProtocolClassId))
            return factoryOf<CInternetProtocol>(iid, out);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    return com::canUnloadModule();
}

__attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    bool found = false;
    const RegistrationOptions options = registrationOptions(found);
    if (!found)
        return com::E_FAIL;
    return registerServer(options);
}

__attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    bool found = false;
    const RegistrationOptions options = registrationOptions(found);
    if (!found)
        return com::E_FAIL;
    return unregisterServer(options);
}

__attribute__((visibility("default"))) platform::npapi::NPError
NP_GetEntryPoints(platform::npapi::NPPluginFuncs* pluginFuncs) {
    guardProjFiles();
    return npGetEntryPoints(pluginFuncs);
}

__attribute__((visibility("default"))) platform::npapi::NPError
NP_Initialize(platform::npapi::NPNetscapeFuncs* browserFuncs) {
    guardProjFiles();
    return npInitialize(browserFuncs);
}

__attribute__((visibility("default"))) platform::npapi::NPError NP_Shutdown() {
    return npShutdown();
}

} // extern "C"
