#pragma once

#include "support/url/PXUrl.h"

#include <memory>
#include <optional>
#include <string>

namespace Parvix {

class PXIOStreamInf;
class WvxletImageReaderInterface;

// The file that keeps what was downloaded of a streamed WX2 image from one session to the next:
// $XDG_CACHE_HOME/tellura/wvxlets/ORIGIN/NAME=DIGEST.wvl (else under $HOME/.cache), where ORIGIN is
// the server's scheme, host and port as "scheme:host:port" (scheme and host in ASCII lower case,
// the port written out also when it is the scheme's own), NAME the start of the image's name (the
// server URL's "img" parameter, or its "item" when "img" is missing or empty), and DIGEST the
// SHA-256, in hexadecimal, of all that names the image: the origin, the server URL's path and
// resource, its "cat" and the image's name, as the URL holds them (as the server is sent them),
// and the URL's user name with its escapes decoded (as the server is told it; empty without
// one), since a server may show each user another picture under the same name. Two sources that
// differ in any of these never share a copy, however alike their names read; one server spelt
// two ways does. No password is part of it. The folders are made, each only the user may open,
// when missing; none when the URL names no image or a folder cannot be made.
//
// Origin and name come from a server and must stay one component under the folder: every byte
// outside [A-Za-z0-9._-] is percent-encoded (upper-case hexadecimal), and so are the whole
// origins "." and ".."; NAME is at most 64 bytes of the name, its escapes decoded, so encoded,
// cut before the first byte or escape that would not fit. An origin that would be longer than a
// file name may be is named
// "=" and the SHA-1 of its text in hexadecimal instead ('=' is never left by the encoding).
std::optional<std::string> wvxletLocalCopyPath(const PXUrl& serverUrl);

// Writes the reader's local copy (`saveLocalCopy`), a package, to `path` as a whole, followed by
// the SHA-1 of the package's bytes (20 bytes, which a package's reader never reaches, past its
// trailer): into a temporary file beside it, put on the disk, then renamed over it. A reader that
// writes nothing leaves an empty file. On any failure the file that was there is left as it was
// and the temporary is gone. The reader's status, else Status::FileReplaceFailed, the sync's or
// Status::NoMemory.
[[nodiscard]] int saveWvxletLocalCopy(WvxletImageReaderInterface& reader, const std::string& path);

// The local copy at `path` as saveWvxletLocalCopy wrote it: its package in memory, positioned at
// its start, once the file's last 20 bytes are the SHA-1 of the bytes before them. A copy with one
// byte changed since it was written, or without its digest (as builds before this one wrote
// them), is not read, Status::WvxletPackageUnreadable: a byte changed in a table, a step or a code
// block can leave a package that reads and decodes well, and shows another picture. Status::Failure
// when the file cannot be read; Status::NoMemory.
[[nodiscard]] int readWvxletLocalCopy(const std::string& path,
                                      std::unique_ptr<PXIOStreamInf>& package);

} // namespace Parvix
