#pragma once

#include <cairo.h>

#include <functional>
#include <string>

namespace Parvix {
class PXIOStreamInf;
}

namespace Parvix::host {

// A snapshot file written as a whole: `write` hands every byte of it to the stream it is given,
// which is a temporary beside `path`; only when all of them are on disk does a rename put it in
// place. A write that fails part way (a full disk) leaves an older file byte for byte as it was,
// and no temporary. The stream's or the rename's status; Status::Failure when `write` answered
// false without the stream having an error to tell.
[[nodiscard]] int replaceSnapshotFile(const std::string& path,
                                      const std::function<bool(PXIOStreamInf&)>& write);

// A cairo picture as a PNG, in the same way.
[[nodiscard]] int writeSnapshotPng(cairo_surface_t* surface, const std::string& path);

} // namespace Parvix::host
