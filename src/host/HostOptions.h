#pragma once

#include <optional>
#include <string>

namespace Parvix::host {

// tellura-host [--face activex|npapi] (--src URL-OR-PATH | PAGE) [--headless --snapshot OUT.png
//              --size WxH] [--call 'Method(args)'] [--answers FILE] [--register|--unregister]
struct HostOptions {
    enum class Face { ActiveX, Npapi };
    Face face = Face::ActiveX;
    std::string source; // --src
    std::string page;   // a page's path or URL
    bool headless = false;
    std::string snapshot;
    int width = 1024;
    int height = 768;
    std::string call;
    std::string answers;
    bool registerServer = false;
    bool unregisterServer = false;
    bool help = false;
};

// None, with a message in `error`, for a command line that is not one of the above.
std::optional<HostOptions> parseHostOptions(int argc, const char* const* argv, std::string& error);

inline constexpr const char* kHostUsage =
    "usage: tellura-host [--face activex|npapi] (--src URL-OR-PATH | PAGE)\n"
    "                    [--headless --snapshot OUT.png --size WxH] [--call 'Method(args)']\n"
    "                    [--answers FILE]\n"
    "       tellura-host --register | --unregister\n"
    "  --src   an image's path or URL (http(s), file, jpip:, wvxlet:), shown as the plug-in\n"
    "  PAGE    a web page (path, file: or http(s) URL) that embeds the plug-in, or a jpip: or\n"
    "          wvxlet: URL, which the protocol handler turns into such a page\n"
    "  --snapshot  with a display: what the window shows, once the view settled, then exit\n"
    "  --call  a scripting call after the open, e.g. 'NavigateTo(0.5,0.5,0.25)' (activex face)\n"
    "  --answers  answers to the plug-in's dialogs when headless, one a line:\n"
    "          'dialog ID BUTTON [FIELD=TEXT]' or 'message BUTTON'\n";

} // namespace Parvix::host
