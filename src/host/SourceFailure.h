#pragma once

#include "core/PXStatusText.h"
#include "image/pixel/PXSampleType.h"

#include <cstdint>
#include <string>

namespace Parvix::host {

// Where the bytes of a source come from, for the words of its failures: a file (a path, a file:
// URL, or a Wavix or JPEG 2000 file downloaded whole) or an image server's replies (Wvxlet,
// imagelet and JPIP streams). `source` is a path or a URL as the command line gives it (isUrl).
PXStatusOrigin statusOriginOf(const std::string& source);
// The same of a text that is a URL whatever it looks like: a page's source, resolved against the
// page.
PXStatusOrigin urlStatusOrigin(const std::string& url);

// statusText of the status in the words of the origin; but settings that cannot be read are told
// by what is wrong with their file (a FIFO in its place, say), when it tells that.
std::string failureText(int status, PXStatusOrigin origin);

// Why `source` (a path, or an absolute URL as it was opened) failed with `status`, in words for a
// person, with the status's number (see statusText). A local file is looked at first: the
// plug-in's readers name a file that is missing, unreadable, empty or of another kind only by the
// status of the read that met it (to the Wavix probe, each is a header that is not there), so
// what is wrong with the file itself is told in place of the reader's words. An image that opened
// but whose samples the display does not take (`refused`, BaseController::refusedSampleType, with
// Status::FilterUnsupportedSampleType) is told by its sample type, and by the significant bits
// of its samples where fewer than the type's (`refusedBits`, BaseController::refusedSampleBits).
std::string sourceFailureText(const std::string& source, int status,
                              PXSampleType refused = PXSampleTypeNone,
                              std::uint32_t refusedBits = 0);

// sourceFailureText of a text that is a URL whatever it looks like: a page's source, resolved
// against the page. Only a file: URL (read as the plug-in reads it) names a local file, the one
// the plug-in opened: a source the plug-in did not take for a file, however it would read as a
// path ("C:\x.tif", "ab:/x.wx4"), is never looked for on this computer, as the page may not
// learn whether such a file is there.
std::string urlFailureText(const std::string& url, int status,
                           PXSampleType refused = PXSampleTypeNone);

} // namespace Parvix::host
