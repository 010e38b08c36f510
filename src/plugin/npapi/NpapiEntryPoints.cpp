#include "plugin/npapi/NpapiEntryPoints.h"

#include "platform/com/Unknown.h"
#include "plugin/face/PluginModule.h"
#include "plugin/npapi/PXNSPluginBase.h"

#include <cstdint>
#include <memory>
#include <new>

namespace Parvix {

namespace np = platform::npapi;
namespace com = platform::com;

namespace {

// Process-wide, as the browser hands them over once per library load. Only the browser's main
// thread calls the entry points, so nothing guards them.
np::NPPluginFuncs* g_pluginFuncs = nullptr;
np::NPNetscapeFuncs* g_browserFuncs = nullptr;
// Only an initialisation of ours is undone: COM's count is the whole process's.
bool g_comInitialised = false;

// Whether the host's table, as long as it says it is, holds the entry `member`: the bytes past its
// size may be another object's, or no memory at all.
template <class Entry>
bool holds(const np::NPPluginFuncs& table, Entry np::NPPluginFuncs::*member) {
    const auto offset = reinterpret_cast<std::uintptr_t>(&(table.*member)) -
                        reinterpret_cast<std::uintptr_t>(&table);
    return offset + sizeof(Entry) <= table.size;
}

// What the browser asks of the library's UI layer for an instance; nothing of one that answers
// neither question (every browser but a host of ours).
PluginUiRequest uiRequestOf(np::NPP instance) {
    PluginUiRequest request;
    if (!g_browserFuncs || !g_browserFuncs->getvalue)
        return request;
    std::int32_t headless = 0;
    request.headless =
        g_browserFuncs->getvalue(instance, np::kHostHeadless, &headless) == np::kNoError &&
        headless != 0;
    const char* answers = nullptr;
    if (g_browserFuncs->getvalue(instance, np::kHostDialogAnswers, static_cast<void*>(&answers)) ==
            np::kNoError &&
        answers)
        request.answersFile = answers;
    return request;
}

PXNSPluginBase* pluginOf(np::NPP instance) {
    return static_cast<PXNSPluginBase*>(instance->pluginData);
}

// No exception may cross into the browser: one that escapes an instance's operation is the
// browser's generic error, or out of memory.
template <class Operation>
np::NPError guarded(Operation&& operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return np::kOutOfMemory;
    } catch (...) {
        return np::kGenericError;
    }
}

} // namespace

// Internal linkage, but C-language function types: the table's pointers are C function pointers.
extern "C" {

static np::NPError NPP_New(const char*, np::NPP instance, std::uint16_t, std::int16_t argc,
                           const char* const* argn, const char* const* argv, np::NPSavedData*) {
    if (!instance)
        return np::kInvalidInstance;
    return guarded([&] {
        auto plugin = std::make_unique<PXNSPluginBase>(instance, g_browserFuncs,
                                                       pluginUi(uiRequestOf(instance)));
        const np::NPError result = plugin->init(argc, argn, argv);
        // Owned by the instance record from here to NPP_Destroy, which a browser calls only for an
        // instance that was made: one whose set-up failed goes here, with its windows and workers.
        if (result == np::kNoError)
            instance->pluginData = plugin.release();
        return result;
    });
}

static np::NPError NPP_Destroy(np::NPP instance, np::NPSavedData**) {
    if (!instance)
        return np::kInvalidInstance;
    if (!instance->pluginData)
        return np::kNoError;
    const std::unique_ptr<PXNSPluginBase> plugin(pluginOf(instance));
    instance->pluginData = nullptr;
    return guarded([&] { return plugin->destroy(); });
}

static np::NPError NPP_SetWindow(np::NPP instance, np::NPWindow* window) {
    if (!instance)
        return np::kInvalidInstance;
    if (!instance->pluginData)
        return np::kNoError;
    return guarded([&] { return pluginOf(instance)->setWindow(window); });
}

static np::NPError NPP_NewStream(np::NPP instance, const char*, np::NPStream* stream, bool,
                                 std::uint16_t*) {
    if (!instance)
        return np::kInvalidInstance;
    if (!instance->pluginData)
        return np::kNoError;
    return guarded([&] { return pluginOf(instance)->newStream(stream); });
}

static np::NPError NPP_DestroyStream(np::NPP, np::NPStream*, np::NPReason) {
    return np::kNoError;
}

static void NPP_StreamAsFile(np::NPP, np::NPStream*, const char*) {}

static std::int32_t NPP_WriteReady(np::NPP, np::NPStream*) {
    return 0x0FFFFFFF;
}

// The data is dropped: every stream is refused at its start, and the readers fetch the image.
static std::int32_t NPP_Write(np::NPP, np::NPStream*, std::int32_t, std::int32_t length, void*) {
    return length;
}

static void NPP_Print(np::NPP instance, np::NPPrint* print) {
    if (!instance || !print || !instance->pluginData)
        return;
    (void)guarded([&] {
        pluginOf(instance)->print(*print);
        return np::kNoError;
    });
}

static void NPP_URLNotify(np::NPP, const char*, np::NPReason, void*) {}

static np::NPError NPP_GetValue(np::NPP instance, int variable, void* value) {
    if (!instance)
        return np::kInvalidInstance;
    if (!instance->pluginData || !value)
        return np::kGenericError;
    return guarded([&] { return pluginOf(instance)->getValue(variable, value); });
}

static np::NPError NPP_SetValue(np::NPP instance, int variable, void* value) {
    if (!instance)
        return np::kInvalidInstance;
    if (!instance->pluginData || !value)
        return np::kGenericError;
    return guarded([&] { return pluginOf(instance)->setValue(variable, value); });
}

} // extern "C"

np::NPError npGetEntryPoints(np::NPPluginFuncs* pluginFuncs) {
    // The entries a browser calls must all fit; the later, optional ones are written only where
    // the table has room for them.
    if (!pluginFuncs || !holds(*pluginFuncs, &np::NPPluginFuncs::print))
        return np::kInvalidFunctionTable;
    pluginFuncs->version = np::kPluginTableVersion;
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    pluginFuncs->setwindow = NPP_SetWindow;
    pluginFuncs->newstream = NPP_NewStream;
    pluginFuncs->destroystream = NPP_DestroyStream;
    pluginFuncs->asfile = NPP_StreamAsFile;
    pluginFuncs->writeready = NPP_WriteReady;
    pluginFuncs->write = NPP_Write;
    pluginFuncs->print = NPP_Print;
    if (holds(*pluginFuncs, &np::NPPluginFuncs::event))
        pluginFuncs->event = nullptr;
    if (holds(*pluginFuncs, &np::NPPluginFuncs::getvalue))
        pluginFuncs->getvalue = NPP_GetValue;
    if (holds(*pluginFuncs, &np::NPPluginFuncs::setvalue))
        pluginFuncs->setvalue = NPP_SetValue;
    g_pluginFuncs = pluginFuncs;
    return np::kNoError;
}

np::NPError npInitialize(np::NPNetscapeFuncs* browserFuncs) {
    if (!browserFuncs)
        return np::kInvalidFunctionTable;
    g_browserFuncs = browserFuncs;
    // The minor version alone decides the newer entries, whatever the major version says.
    if (np::minorVersion(browserFuncs->version) > 8 && g_pluginFuncs) {
        if (holds(*g_pluginFuncs, &np::NPPluginFuncs::urlnotify))
            g_pluginFuncs->urlnotify = NPP_URLNotify;
        if (holds(*g_pluginFuncs, &np::NPPluginFuncs::javaClass))
            g_pluginFuncs->javaClass = nullptr;
    }
    if (np::majorVersion(browserFuncs->version) > 0)
        return np::kIncompatibleVersion;
    // Whatever COM answers: a second initialisation in the process is no failure of the plug-in.
    // Once per load, however often the browser initialises, so that one shutdown balances it.
    if (!g_comInitialised) {
        (void)com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED);
        g_comInitialised = true;
    }
    return np::kNoError;
}

np::NPError npShutdown() {
    if (g_comInitialised)
        com::CoUninitialize();
    g_comInitialised = false;
    g_browserFuncs = nullptr;
    g_pluginFuncs = nullptr;
    return np::kNoError;
}

} // namespace Parvix
