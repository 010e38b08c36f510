/*
 * Loads the built plug-in library to check what it exports and how COM lifetime keeps it loaded.
 * exportedNames runs nm on the library and keeps the last word of each line as a symbol name. The
 * second test dlopens the library and fetches DllGetClassObject and DllCanUnloadNow. It then
 * follows how factories, created objects and server locks keep DllCanUnloadNow at S_FALSE until
 * the last of them is released.
 */
#include "platform/com/ClassFactory.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/OleControl.h"
#include "platform/com/UrlClientSite.h"
#include "plugin/PluginIds.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace Parvix {
namespace {

namespace com = platform::com;

// The path of the library under test, given by the TELLURA_LIBRARY macro; both tests open this one
// file.
constexpr const char* kLibrary = TELLURA_LIBRARY;

// The dynamic symbols the library defines, as `nm -D --defined-only` lists them.
std::set<std::string> exportedNames() {
    std::set<std::string> names;
    std::string command("nm -D --defined-only ");
    command.append(kLibrary);
    FILE* pipe = popen(command.c_str(), "r");
    // If nm cannot be started the set stays empty, so the export test fails instead of passing.
    if (!pipe)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // Trailing newlines and spaces are trimmed so that the text after the last space is the
        // symbol; a line with no space is kept whole.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        const std::size_t space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

TEST(PluginLibrary, ExportsItsEntryPointsAndNothingElse) {
    const std::set<std::string> expected{
        "DllCanUnloadNow",   "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer",
        "NP_GetEntryPoints", "NP_Initialize",     "NP_Shutdown"};
    EXPECT_EQ(exportedNames(), expected);
}

struct LibraryCloser {
    // dlclose runs when the unique_ptr goes out of scope, including when an ASSERT ends the test
    // early.
    void operator()(void* handle) const { dlclose(handle); }
};

using GetClassObject = com::HRESULT (*)(const com::GUID*, const com::GUID*, void**);
using CanUnloadNow = com::HRESULT (*)();

// The library keeps itself loaded while an object it made or a lock on it lives.
TEST(PluginLibrary, MakesItsClassesAndTellsWhenItMayBeUnloaded) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here; RTLD_LOCAL
    // keeps the library's symbols out of the global scope.
    const std::unique_ptr<void, LibraryCloser> library(dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(library) << dlerror();
    const auto getClassObject =
        reinterpret_cast<GetClassObject>(dlsym(library.get(), "DllGetClassObject"));
    const auto canUnloadNow =
        reinterpret_cast<CanUnloadNow>(dlsym(library.get(), "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    // Nothing from the library is alive yet, so it may be unloaded.
    EXPECT_EQ(canUnloadNow(), com::S_OK);

    const com::GUID control = *com::parseGuid(kControlClassId);
    const com::GUID protocol = *com::parseGuid(kProtocolClassId);
    const com::GUID other = *com::parseGuid("00000000-0000-0000-0000-000000000001");
    com::ComPtr<com::IClassFactory> factory;
    // A class id the library does not serve gets CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(getClassObject(&other, &com::IClassFactory::iid, factory.putVoid()),
              com::CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(&protocol, &com::IClassFactory::iid, factory.putVoid()), com::S_OK);
    ASSERT_EQ(getClassObject(&control, &com::IClassFactory::iid, factory.putVoid()), com::S_OK);
    // A live class factory alone is enough to keep the library loaded.
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);
    {
        com::ComPtr<com::IDispatch> script;
        ASSERT_EQ(factory->CreateInstance(nullptr, com::IDispatch::iid, script.putVoid()),
                  com::S_OK);
        // A site that asks for the headless UI layer, as a host without a display does.
        com::ComPtr<com::IOleObject> object;
        ASSERT_EQ(script->QueryInterface(com::IOleObject::iid, object.putVoid()), com::S_OK);
        ASSERT_EQ(object->SetClientSite(com::makeObject<com::UrlClientSite>(
                                            "file:///page.html",
                                            com::UrlClientSite::Ambient{
                                                {kAmbientHeadless, com::VARIANT::boolean(true)}})
                                            .get()),
                  com::S_OK);
        // The object pointer is released first, so only the script object, and after LockServer
        // the lock, keep the library loaded.
        object.reset();
        ASSERT_EQ(factory->LockServer(true), com::S_OK);
        factory.reset();
        // The factory is gone, but the lock and the script object still hold the library.
        EXPECT_EQ(canUnloadNow(), com::S_FALSE);
        com::DISPID id = 0;
        ASSERT_EQ(script->GetIDsOfNames(u"ShowFullImage", id), com::S_OK);
        // Before any image: nothing happens, and the method still answers S_OK.
        EXPECT_EQ(script->Invoke(id, {}, nullptr), com::S_OK);
    }
    // The script object has gone out of scope; only the server lock is left, so the answer is
    // still S_FALSE.
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);
    com::ComPtr<com::IClassFactory> again;
    ASSERT_EQ(getClassObject(&control, &com::IClassFactory::iid, again.putVoid()), com::S_OK);
    // A fresh factory lifts the lock; releasing that factory leaves nothing alive, so the library
    // may now be unloaded.
    ASSERT_EQ(again->LockServer(false), com::S_OK);
    again.reset();
    EXPECT_EQ(canUnloadNow(), com::S_OK);
}

} // namespace
} // namespace Parvix
