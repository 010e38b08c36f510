#pragma once

#include "host/HostOptions.h"
#include "host/PageTag.h"
#include "host/PluginLibrary.h"

#include <string>

namespace Parvix::host {

// What the host embeds: the page's URL (what relative URLs resolve against) and its tag.
struct HostPage {
    std::string url;
    PageTag tag;
};

// The page of the command line: --src makes the tag, with the working folder as the page; a
// page file or an http(s) page is read and scanned; a jpip: or wvxlet: URL goes, under the
// ActiveX face and when the desktop names our handler for its scheme, through that handler's
// page, else straight into a tag. False, with `error`, when there is no page or no tag in it.
bool loadHostPage(const HostOptions& options, const PluginLibrary& library, HostPage& page,
                  std::string& error);

// A page from the web may not name the user's files: true when `source` (as the tag gives it,
// resolved against the page, and read as the plug-in reads it: readWrittenUrl) is a local file
// and the page is not.
bool pageMayNotOpen(const std::string& pageUrl, const std::string& source);

// The source the page's tag names, resolved against the page; empty when it names none.
std::string pageSource(const HostPage& page);

} // namespace Parvix::host
