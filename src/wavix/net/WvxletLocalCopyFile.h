#pragma once

#include "support/url/PXUrl.h"

#include <optional>
#include <string>

namespace Parvix {

class WvxletImageReaderInterface;

// The file that keeps what was downloaded of a streamed WX2 image from one session to the next:
// $XDG_CACHE_HOME/tellura/wvxlets/ORIGIN/CAT/NAME.wvl (else under $HOME/.cache), where ORIGIN is
// the server's scheme, host and port as "scheme:host:port" (scheme and host in ASCII lower case,
// the port written out also when it is the scheme's own), and NAME is the server URL's "img"
// parameter, or its "item" when "img" is missing or empty, with every '/' and '\' turned into
// '-'. Two servers on one host never share a copy. The folders are made, each only the user may
// open, when missing; none when the URL names no image or a folder cannot be made.
//
// Origin, cat and name come from a server and must each stay one component under the folder:
// every byte outside [A-Za-z0-9._-] is percent-encoded (upper-case hexadecimal), and so are the
// whole texts "." and "..". A component that would then be longer than a file name may be is
// named "=" and the SHA-1 of its text in hexadecimal instead ('=' is never left by the
// encoding, so such a name meets no encoded one). An empty cat adds no folder.
std::optional<std::string> wvxletLocalCopyPath(const PXUrl& serverUrl);

// Writes the reader's local copy (`saveLocalCopy`) to `path` as a whole: into a temporary file
// beside it, put on the disk, then renamed over it. On any failure the file that was there is
// left as it was and the temporary is gone. The reader's status, else
// Status::FileReplaceFailed or the sync's.
[[nodiscard]] int saveWvxletLocalCopy(WvxletImageReaderInterface& reader, const std::string& path);

} // namespace Parvix
