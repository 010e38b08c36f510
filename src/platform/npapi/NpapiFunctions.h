#pragma once

// The two function tables of the NPAPI face: the plug-in fills one for the host
// (NP_GetEntryPoints) and the host hands the other to the plug-in (NP_Initialize). Both are
// plain records of C-callable pointers, because the library is loaded with dlopen and its entry
// points have C linkage.

#include "platform/npapi/NpapiRecords.h"

#include <cstdint>
#include <type_traits>

namespace Parvix::platform::npapi {

// typedef rather than using: an extern "C" block gives C linkage to the function types of
// declarators, which makes the pointers C-callable by the rules, not only by the compilers'
// leniency.
extern "C" {

// The plug-in's side. argn and argv are the embed tag's attribute names and values in tag order,
// argc of each; the host owns the texts for the length of the call.
typedef NPError (*NPP_NewProc)(const char* mimeType, NPP instance, std::uint16_t mode,
                               std::int16_t argc, const char* const* argn, const char* const* argv,
                               NPSavedData* saved);
typedef NPError (*NPP_DestroyProc)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProc)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProc)(NPP instance, const char* mimeType, NPStream* stream,
                                     bool seekable, std::uint16_t* streamType);
typedef NPError (*NPP_DestroyStreamProc)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProc)(NPP instance, NPStream* stream, const char* fileName);
typedef std::int32_t (*NPP_WriteReadyProc)(NPP instance, NPStream* stream);
typedef std::int32_t (*NPP_WriteProc)(NPP instance, NPStream* stream, std::int32_t offset,
                                      std::int32_t length, void* buffer);
typedef void (*NPP_PrintProc)(NPP instance, NPPrint* print);
typedef std::int16_t (*NPP_HandleEventProc)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProc)(NPP instance, const char* url, NPReason reason, void* notifyData);
// Queries and settings between the two sides, by a variable number (kDocumentUrl below).
typedef NPError (*NPP_GetValueProc)(NPP instance, int variable, void* value);
typedef NPError (*NPP_SetValueProc)(NPP instance, int variable, void* value);

// The host's side. A null target asks for the URL's data as a stream to the plug-in.
typedef NPError (*NPN_GetURLProc)(NPP instance, const char* url, const char* target);
typedef NPError (*NPN_GetURLNotifyProc)(NPP instance, const char* url, const char* target,
                                        void* notifyData);
typedef NPError (*NPN_DestroyStreamProc)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProc)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProc)(NPP instance);
typedef void* (*NPN_MemAllocProc)(std::uint32_t size);
typedef void (*NPN_MemFreeProc)(void* pointer);
typedef NPError (*NPN_GetValueProc)(NPP instance, int variable, void* value);
typedef NPError (*NPN_SetValueProc)(NPP instance, int variable, void* value);
typedef void (*NPN_InvalidateRectProc)(NPP instance, NPRect* rect);
typedef void (*NPN_ForceRedrawProc)(NPP instance);

} // extern "C"

// The host's getvalue: the URL of the page that holds the instance. `value` is a `const char**`,
// set to UTF-8 text that the host keeps for the instance's life.
inline constexpr int kDocumentUrl = 22;
// The host's getvalue, which the plug-in asks before it makes an instance's windows (no browser
// answers these): a host that shows nothing on a display sets the `std::int32_t` at `value` to 1,
// asking for the plug-in's headless UI layer; and sets the `const char*` at `value` to the path of
// the file that answers the plug-in's dialogs on that layer, one answer a line, text it keeps for
// the length of the call.
inline constexpr int kHostHeadless = 0x54650005;
inline constexpr int kHostDialogAnswers = 0x54650006;

// The plug-in's getvalue, for a host that must tell whether the image showed (no browser asks
// these: they lie past the variables browsers use). `value` is an `std::int32_t*`, set to 1 when
// the instance shows an image (else 0), and to the status of its open or of a failure since (0
// when nothing failed; the embed tag's attributes that the plug-in does not know are not
// counted).
inline constexpr int kImageShown = 0x54650001;
inline constexpr int kOpenStatus = 0x54650002;
// What the view lacked when the host's last print took its picture: 0 nothing (or no image was
// shown), 1 its tiles were still loading, 2 its downloads had stopped short without a failure,
// 3 memory ran out for its picture, which shows none of what came.
inline constexpr int kDrawnView = 0x54650003;
// The plug-in's setvalue, for a host whose run must end sooner than the plug-in would end a
// headless print's wait for the view: `value` is a `const std::int32_t*`, seconds from the call
// (at least 1) by which the wait of every later print ends, its open included; a wait the
// plug-in would end sooner still ends then.
inline constexpr int kSettleLimit = 0x54650004;
// The plug-in's getvalue, like kImageShown: the sample type (the engine's number, 1 to 8) of an
// image the instance's display could not show, its open status then 50201; 0 otherwise.
inline constexpr int kRefusedSampleType = 0x54650005;

// The plug-in's version of its table; the browser's minor version decides which entries the
// plug-in fills (urlnotify, javaClass).
inline constexpr std::uint16_t kPluginTableVersion = 9;

// Filled by the plug-in. `size` is the host's: it says how much of the record the host knows.
struct NPPluginFuncs {
    std::uint16_t size = 0;
    std::uint16_t version = 0;
    NPP_NewProc newp = nullptr;
    NPP_DestroyProc destroy = nullptr;
    NPP_SetWindowProc setwindow = nullptr;
    NPP_NewStreamProc newstream = nullptr;
    NPP_DestroyStreamProc destroystream = nullptr;
    NPP_StreamAsFileProc asfile = nullptr;
    NPP_WriteReadyProc writeready = nullptr;
    NPP_WriteProc write = nullptr;
    NPP_PrintProc print = nullptr;
    // Null when the plug-in takes no events of its own (its windows get theirs from the UI layer).
    NPP_HandleEventProc event = nullptr;
    NPP_URLNotifyProc urlnotify = nullptr;
    // Nothing in this system runs Java; the entry stays so that a plug-in can clear it as the
    // browser's version asks.
    void* javaClass = nullptr;
    NPP_GetValueProc getvalue = nullptr;
    NPP_SetValueProc setvalue = nullptr;
};

// Filled by the host. The plug-in calls only geturl; every other entry may be null, and a caller
// checks before it calls.
struct NPNetscapeFuncs {
    std::uint16_t size = 0;
    std::uint16_t version = 0;
    NPN_GetURLProc geturl = nullptr;
    NPN_GetURLNotifyProc geturlnotify = nullptr;
    NPN_DestroyStreamProc destroystream = nullptr;
    NPN_StatusProc status = nullptr;
    NPN_UserAgentProc uagent = nullptr;
    NPN_MemAllocProc memalloc = nullptr;
    NPN_MemFreeProc memfree = nullptr;
    NPN_GetValueProc getvalue = nullptr;
    NPN_SetValueProc setvalue = nullptr;
    NPN_InvalidateRectProc invalidaterect = nullptr;
    NPN_ForceRedrawProc forceredraw = nullptr;
};

static_assert(kCanCrossC<NPPluginFuncs, NPNetscapeFuncs>);

// The library's three exported entry points, as the host finds them with dlsym.
extern "C" {
typedef NPError (*NP_GetEntryPointsProc)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_InitializeProc)(NPNetscapeFuncs* browserFuncs);
typedef NPError (*NP_ShutdownProc)();
}

} // namespace Parvix::platform::npapi
