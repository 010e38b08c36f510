#pragma once

#include "platform/files/FileDescriptor.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace Parvix::platform {

// A file is written whole by writing its new contents to a file beside it and renaming that into
// its place. The rename puts a new file there, with whatever owner, group and mode it was made
// with: these keep who may read and write the file as they were.

// The most bytes the temporary's name adds to the target's: ".tmp", the ticks (at most 20
// digits), '-' and a counter (at most 10). Where the target's name and these would not fit in a
// file name, the temporary takes only the start of the target's name.
inline constexpr std::size_t kMaxTemporarySuffixBytes = 4 + 20 + 1 + 10;

// Why no file can be written whole at `path`, in words; empty when nothing stands there (the file
// is made) or a regular file this user may write does (it is replaced). A link is followed: a link
// to a device names the device to whoever made it. The rename would take a FIFO or a device away
// and cannot replace a folder; and it would replace a file that is read-only to this user (a
// read-only file of their own, say) as readily as any other, since it writes the folder, not
// the file. In a folder with the sticky bit it cannot replace another user's entry (a file or a
// link) unless the folder is this user's: told here, so that a file written with another
// (a picture and its world file) is not put in place without it.
std::string unwritableFileReason(const std::string& path);

// Gives the new file open on `fd`, which is to replace the regular file whose status is `old`,
// that file's mode, and its group when this user may give it that group; in a group of its own it
// gives that group no more than all others, so that the replacement is readable by nobody who
// could not read the file it replaces. False, with errno set, when it cannot. Called before any
// byte is written.
bool takeOverMode(int fd, const struct stat& old);

// Makes the temporary that is to replace the file at `target` (its path in `temporary`),
// exclusively, open for writing. A file that replaces a regular file is made private and takes
// over its mode and group (takeOverMode). A new file, also one that takes the place of a link,
// gets 0666 less the umask. None, with errno set, when it
// cannot be made: EACCES when nothing may replace what stands at `target` (unwritableFileReason),
// before anything is made.
FileDescriptor createReplacement(const std::string& target, std::string& temporary);

} // namespace Parvix::platform
