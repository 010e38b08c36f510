/*
 * Loads libtellura.so from the running program's folder and binds its COM and NPAPI entry points,
 * so that one object reaches both faces of the plug-in. load reports any failure through `error`
 * and returns null. factory asks the bound DllGetClassObject for a class factory.
 */
#include "host/PluginLibrary.h"

#include "platform/com/Guid.h"

#include <dlfcn.h>

#include <filesystem>

namespace Parvix::host {

namespace com = platform::com;

std::string programFolder() {
    std::error_code failed;
    // /proc/self/exe is Linux's link to the running executable; when it cannot be read, the
    // current folder "." is used.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string(".") : self.parent_path().string();
}

std::unique_ptr<PluginLibrary> PluginLibrary::load(std::string& error) {
    std::unique_ptr<PluginLibrary> library(new PluginLibrary);
    const std::string path = programFolder() + "/libtellura.so";
    // RTLD_NOW resolves every symbol now, so unresolved ones fail here rather than at a later
    // call.
    library->m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library->m_handle) {
        const char* message = dlerror();
        // dlerror may give null; the path then stands as the message.
        error = message ? message : path;
        return nullptr;
    }
    bool missing = false;
    // Every name is looked up even after one is missing, and any missing one fails the whole load.
    const auto bind = [&](auto& entry, const char* name) {
        void* found = dlsym(library->m_handle, name);
        missing = missing || !found;
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(found);
    };
    bind(library->getClassObject, "DllGetClassObject");
    bind(library->canUnloadNow, "DllCanUnloadNow");
    bind(library->registerServer, "DllRegisterServer");
    bind(library->unregisterServer, "DllUnregisterServer");
    bind(library->getEntryPoints, "NP_GetEntryPoints");
    bind(library->initialize, "NP_Initialize");
    bind(library->shutdown, "NP_Shutdown");
    if (missing) {
        error = path + " lacks an entry point";
        return nullptr;
    }
    return library;
}

// Never unloaded, as browsers keep a plug-in: its UI layer leaves sources in the main loop that
// would outlive its code.
PluginLibrary::~PluginLibrary() = default;

com::ComPtr<com::IClassFactory> PluginLibrary::factory(const std::string& clsid) const {
    com::ComPtr<com::IClassFactory> made;
    const auto id = com::parseGuid(clsid);
    // An unparsable clsid or an unbound entry point leaves `made` empty; the call's return value
    // is ignored, so callers judge only by `made`.
    if (id && getClassObject)
        (void)getClassObject(&*id, &com::IClassFactory::iid, made.putVoid());
    return made;
}

} // namespace Parvix::host
