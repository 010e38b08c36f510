#pragma once

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <string>

namespace Parvix {
class PXIOStreamInf;
}

namespace Parvix::host {

// Where an encoder's callback puts a snapshot's bytes: the stream, and the errno of the write
// that failed, kept from whatever the encoder does after it.
struct SnapshotOutput {
    PXIOStreamInf& stream;
    int error = 0;

    // Every byte to the stream; false, with the error kept, at the first one it does not take.
    bool put(const void* data, std::size_t count);
};

// What an encoder made of a snapshot.
enum class SnapshotEncoded { Whole, OutOfMemory, Failed };

// A snapshot file written as a whole: `write` hands every byte of it to the output it is given,
// whose stream is a temporary beside `path`; only when all of them are on disk does a rename put
// it in place. A write that fails part way (a full disk) leaves an older file byte for byte as it
// was, and no temporary. Empty when the file was written; else why not, in words: "out of
// memory (status 8)", or the system's words for the error that stopped the write, the close or the
// rename
// ("No space left on device").
[[nodiscard]] std::string
replaceSnapshotFile(const std::string& path,
                    const std::function<SnapshotEncoded(SnapshotOutput&)>& write);

// A cairo picture as a PNG, in the same way.
[[nodiscard]] std::string writeSnapshotPng(cairo_surface_t* surface, const std::string& path);

// Why a cairo picture could not be made or written, in words.
std::string cairoFailureWords(cairo_status_t status);

} // namespace Parvix::host
