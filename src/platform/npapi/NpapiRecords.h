#pragma once

// The records that the NPAPI face of the plug-in library and tellura-host hand each other through
// the C entry points. They are ours, shaped by what the plug-in shell and its host use; nothing
// here has to match another program's layout, but every record stays standard-layout and
// trivially copyable so that it can cross the C boundary and be filled by either side.

#include <cstdint>
#include <type_traits>

namespace Parvix::platform::ui {
class DrawContext;
} // namespace Parvix::platform::ui

namespace Parvix::platform::npapi {

// The result of every entry point of both tables: 0 for success, else one of the codes below.
using NPError = int;
inline constexpr NPError kNoError = 0;
inline constexpr NPError kGenericError = 1;
inline constexpr NPError kInvalidInstance = 2;
inline constexpr NPError kInvalidFunctionTable = 3;
inline constexpr NPError kOutOfMemory = 5;
inline constexpr NPError kIncompatibleVersion = 8;

// Why a stream ended or a URL request was answered.
using NPReason = std::int16_t;
inline constexpr NPReason kReasonDone = 0;
inline constexpr NPReason kReasonNetworkError = 1;
inline constexpr NPReason kReasonUserBreak = 2;

// How an instance is shown: inside a page (an embed tag) or filling the whole browser window.
inline constexpr std::uint16_t kModeEmbed = 1;
inline constexpr std::uint16_t kModeFull = 2;

// How the plug-in wants a stream delivered, answered through the last argument of newstream:
// in pieces through write, or as a local file through asfile once it is complete.
inline constexpr std::uint16_t kStreamNormal = 1;
inline constexpr std::uint16_t kStreamAsFile = 3;

// A table's version holds its major version in the high byte and its minor version in the low
// byte: a plug-in refuses a browser of another major version and uses an entry only when the
// minor version says it is there.
constexpr int majorVersion(std::uint16_t version) {
    return version >> 8;
}
constexpr int minorVersion(std::uint16_t version) {
    return version & 0xFF;
}

// One instance per embed tag. The host owns the record for the instance's life; each side keeps
// its own state behind its own pointer and never touches the other's.
struct NPInstance {
    void* pluginData = nullptr;
    void* hostData = nullptr;
};
using NPP = NPInstance*;

// Right and bottom are exclusive.
struct NPRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// The area the host gives an instance. The host keeps one record per instance and passes the same
// pointer again for a resize: the plug-in tells a new window from a resize by the pointer.
struct NPWindow {
    // An X11 window id under GTK, the UI layer's window id when headless; 0 while there is none.
    std::uint64_t window = 0;
    // Position in the page and size, in pixels.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The part of the window that the page shows, relative to the page.
    NPRect clipRect;
};

// A URL's data on its way to the plug-in. The host owns the record and its URL text until
// destroystream.
struct NPStream {
    void* pluginData = nullptr;
    void* hostData = nullptr;
    // The absolute URL, UTF-8, as the host resolved it.
    const char* url = nullptr;
    // The length in bytes, 0 when the server did not say.
    std::uint32_t end = 0;
    // Seconds since the epoch, 0 when unknown.
    std::uint32_t lastModified = 0;
    // The pointer the plug-in gave to geturlnotify, so that it can match the answer to the request.
    void* notifyData = nullptr;
};

// Printing the embedded instance: the plug-in draws its picture into the printer's drawing target
// at the embed's place on the page.
struct NPPrint {
    ui::DrawContext* target = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// State an instance may leave for the next instance of the same page; the bytes are allocated
// with the host's memalloc so that the host can free them.
struct NPSavedData {
    std::int32_t length = 0;
    void* data = nullptr;
};

template <typename... Records>
constexpr bool kCanCrossC = ((std::is_standard_layout_v<Records> &&
                              std::is_trivially_copyable_v<Records>)&&...);
static_assert(kCanCrossC<NPInstance, NPRect, NPWindow, NPStream, NPPrint, NPSavedData>);

} // namespace Parvix::platform::npapi
