#pragma once

#include "core/PXStatusText.h"

#include <string>

namespace Parvix::host {

// Where the bytes of a source come from, for the words of its failures: a file (a path, a file:
// URL, or a Wavix or JPEG 2000 file downloaded whole) or an image server's replies (Wvxlet,
// imagelet and JPIP streams).
PXStatusOrigin statusOriginOf(const std::string& source);

// statusText of the status in the words of the origin; but settings that cannot be read are told
// by what is wrong with their file (a FIFO in its place, say), when it tells that.
std::string failureText(int status, PXStatusOrigin origin);

// Why `source` (a path, or an absolute URL as it was opened) failed with `status`, in words for a
// person, with the status's number (see statusText). A local file is looked at first: the
// plug-in's readers name a file that is missing, unreadable, empty or of another kind only by the
// status of the read that met it (to the Wavix probe, each is a header that is not there), so
// what is wrong with the file itself is told in place of the reader's words.
std::string sourceFailureText(const std::string& source, int status);

} // namespace Parvix::host
