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

// What the NPAPI face gives the instance of the page's tag (embedAttributes): the sources the
// page may not open are left out, so that the instance shows its logo.
NameValues npapiAttributes(const HostPage& page);

// The source that the face's control opens of the page's tag, resolved against the page; empty
// when it names none. The ActiveX face's property bag keeps a name's last value and gives the
// first of src, ContentURL and imgSource that it holds; the NPAPI face's instance takes the last
// of the sources it is given, or, given none, one the page may not open was left out.
std::string pageSource(const HostPage& page, HostOptions::Face face);

} // namespace Parvix::host
