#pragma once

#include <tiffio.h>

namespace Parvix {

class PXIOStreamInf;

// libtiff's client procedures over a PXIOStreamInf passed as the client handle, so that a TIFF
// is read from any stream (a file, memory, a window of a container). Nothing is written and
// nothing is mapped.
namespace tiffclient {
tmsize_t read(thandle_t handle, void* buffer, tmsize_t count);
tmsize_t write(thandle_t handle, void* buffer, tmsize_t count);
toff_t seek(thandle_t handle, toff_t offset, int whence);
int close(thandle_t handle);
toff_t size(thandle_t handle);
int map(thandle_t handle, void** base, toff_t* size);
void unmap(thandle_t handle, void* base, toff_t size);
} // namespace tiffclient

} // namespace Parvix
