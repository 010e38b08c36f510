#pragma once

#include "platform/files/FileDescriptor.h"

#include <cstddef>
#include <string>

namespace Parvix::platform {

// Every file the programs read is opened here, whoever names it (a command line, a page, the
// file beside an image, a setting): only a regular file is read. A FIFO would hold the reader
// until some writer came, a device would be read without end, and a folder reads as nothing.

// Why a file was not opened for reading: the errno of the open that failed, or what stands in the
// file's place when that is no regular file.
struct ReadRefusal {
    int error = 0;
    // The type bits of the mode (S_IFMT) of what stands there, when it is no regular file (links
    // followed); 0 otherwise.
    unsigned type = 0;

    bool notRegular() const { return type != 0; }
};

// The file at `path` open for reading (blocking reads, close-on-exec, never the process's
// terminal), when a regular file stands there once links are followed; else none, and `why`
// says why. What stands there is looked at without waiting: the open does not block on a FIFO,
// and nothing is read from a device.
FileDescriptor openForReading(const char* path, ReadRefusal& why);

// A name by which a library that takes only names (GDAL) opens the very file open on `fd`, which
// was opened at `path`: the descriptor's own entry in /proc, which leads to that file whatever
// stands at `path` by the time the library opens it (a FIFO put there meanwhile would hold the
// library until some writer came). `path` itself where /proc does not show the descriptor (it is
// not mounted).
std::string nameOfOpenFile(const FileDescriptor& fd, const char* path);

// The refusal in words that follow the file's name: "it is a FIFO, not a regular file", or the
// system's words for the error ("No such file or directory").
std::string refusalWords(const ReadRefusal& why);

// The first `count` bytes of the file at `path` (openForReading), or as many as it has, in
// `head`; false, `head` empty, when it was refused. A read that fails part way keeps what came.
bool readFileHead(const char* path, std::size_t count, std::string& head, ReadRefusal& why);

enum class WholeRead {
    Read,
    Refused,
    // Larger than the bytes asked for at most: nothing is kept.
    TooLarge,
    // The read failed part way (`why.error` says how): nothing is kept.
    Failed,
};

// The file at `path` (openForReading) read whole into `text`, when it holds at most `maxBytes`;
// `text` is empty otherwise. A file that grows while it is read is read to its end, never past
// `maxBytes`.
WholeRead readWholeFile(const char* path, std::size_t maxBytes, std::string& text,
                        ReadRefusal& why);

} // namespace Parvix::platform
