// tellura-host: plays the browser for the plug-in library. It loads its own libtellura.so, gives
// it a page's object or embed tag through either face (the COM-style control or the NPAPI shell)
// and shows the control in a window, or, headless, writes its picture as a PNG. It also
// registers and unregisters the library with the desktop.

#include "host/FileArguments.h"
#include "host/HostFaces.h"
#include "host/HostOptions.h"
#include "host/HostPage.h"
#include "host/MemoryGuard.h"
#include "host/PluginLibrary.h"
#include "host/SettleLimit.h"
#include "host/SourceUrl.h"
#include "host/TerminalLine.h"
#include "platform/files/FileSystem.h"
#include "platform/files/ReplacementFile.h"
#include "platform/http/ThreadFetchLimits.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace {

using namespace Parvix;

// The window's title: what is shown, never with the password of a URL.
std::string titleOf(const host::HostOptions& options) {
    return host::displayName(options.source.empty() ? options.page : options.source);
}

int run(int argc, char** argv) {
    // A headless run's waits, for the open and the view alike, end by then.
    const auto deadline = host::runDeadline(std::chrono::steady_clock::now());
    std::string error;
    auto options = host::parseHostOptions(argc, argv, error);
    if (!options) {
        host::printLine(stderr, "tellura-host: " + error);
        std::fputs(host::kHostUsage, stderr);
        return 2;
    }
    if (options->help) {
        std::printf("%s", host::kHostUsage);
        return 0;
    }
    // The plug-in reads the answers only once it needs them, and has no one to tell then.
    if (!options->answers.empty()) {
        if (const std::string why = host::unreadableFileReason(options->answers); !why.empty()) {
            host::printLine(stderr, "tellura-host: cannot read the answers file " +
                                        options->answers + ": " + why);
            return 2;
        }
    }
    if (!options->snapshot.empty()) {
        if (const std::string why = platform::unwritableFileReason(options->snapshot);
            !why.empty()) {
            host::printLine(stderr, "tellura-host: cannot write " + options->snapshot + ": " + why);
            return 2;
        }
    }
    const bool registering = options->registerServer || options->unregisterServer;
    if (!registering && !options->headless && !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "tellura-host: no display; use --headless --snapshot OUT.png\n");
        return 1;
    }
    // The faces hand the plug-in the file, which it reads where the program runs now.
    if (!options->answers.empty()) {
        std::error_code failed;
        options->answers = std::filesystem::absolute(options->answers, failed).string();
    }
    const auto library = host::PluginLibrary::load(error);
    if (!library) {
        host::printLine(stderr, "tellura-host: cannot load the plug-in: " + error);
        return 1;
    }
    if (registering) {
        const auto result =
            options->registerServer ? library->registerServer() : library->unregisterServer();
        if (result != 0) {
            std::fprintf(stderr, "tellura-host: %s failed (0x%08X)\n",
                         options->registerServer ? "registration" : "unregistration",
                         unsigned(result));
            return 1;
        }
        return 0;
    }
    host::HostPage page;
    {
        // A page that a server sends however slowly is part of a headless run's wait too.
        platform::http::ThreadFetchLimits limits;
        if (options->headless)
            limits.deadline = deadline;
        const platform::http::ThreadFetchScope scope(std::move(limits));
        if (!host::loadHostPage(*options, *library, page, error)) {
            host::printLine(stderr, "tellura-host: " + error);
            return 1;
        }
    }
    const std::string title = titleOf(*options);
    return options->face == host::HostOptions::Face::ActiveX
               ? host::runActiveX(*options, *library, page, title, deadline)
               : host::runNpapi(*options, *library, page, title, deadline);
}

} // namespace

int main(int argc, char** argv) {
    return host::runTellingMemory("tellura-host", run, argc, argv);
}
