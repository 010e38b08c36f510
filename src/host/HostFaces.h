#pragma once

#include "host/HostOptions.h"
#include "host/HostPage.h"
#include "host/PluginLibrary.h"

#include <chrono>

namespace Parvix::host {

// Plays the browser for one face: the calls of each face's host, in their order. Headless, the
// picture goes to the snapshot as a PNG (written whole, then renamed into place), once the
// plug-in's wait for the open and the view ended, by `deadline` at the latest (the run's, from its
// start): the plug-in is handed it. With a display, the window runs until it is closed, or, when
// the open fails, until the message that tells why over the window is dismissed. Either way the
// answer is 0, or 1 after printing why the image did not show, or why it shows only in part (the
// first failure since the open began). `title` is the window's (the source without its
// password). The options' answers file is an absolute path.
int runActiveX(const HostOptions& options, const PluginLibrary& library, const HostPage& page,
               const std::string& title, std::chrono::steady_clock::time_point deadline);
int runNpapi(const HostOptions& options, const PluginLibrary& library, const HostPage& page,
             const std::string& title, std::chrono::steady_clock::time_point deadline);

} // namespace Parvix::host
