#pragma once

#include "platform/com/ClassFactory.h"
#include "platform/npapi/NpapiFunctions.h"

#include <memory>
#include <string>

namespace Parvix::host {

// The plug-in library as the host loads it: its own libtellura.so, beside the program, and the
// seven entry points it exports.
class PluginLibrary {
public:
    using GetClassObject = platform::com::HRESULT (*)(const platform::com::GUID*,
                                                      const platform::com::GUID*, void**);
    using Plain = platform::com::HRESULT (*)();

    // Empty, with the loader's message in `error`, when the library or an entry point is missing.
    static std::unique_ptr<PluginLibrary> load(std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    GetClassObject getClassObject = nullptr;
    Plain canUnloadNow = nullptr;
    Plain registerServer = nullptr;
    Plain unregisterServer = nullptr;
    platform::npapi::NP_GetEntryPointsProc getEntryPoints = nullptr;
    platform::npapi::NP_InitializeProc initialize = nullptr;
    platform::npapi::NP_ShutdownProc shutdown = nullptr;

    // The class factory of `clsid`; null when the library makes no such class.
    platform::com::ComPtr<platform::com::IClassFactory> factory(const std::string& clsid) const;

private:
    PluginLibrary() = default;
    void* m_handle = nullptr;
};

// The folder the running program lives in.
std::string programFolder();

} // namespace Parvix::host
