#pragma once

namespace Parvix {

class PXFilePath;

// Whether the path names something that exists but is not a regular file once links are
// followed: a FIFO would block the UI thread in its open, a device would be read without end.
// False for a missing path, which the reader then refuses with its own status.
bool namesNonRegularFile(const PXFilePath& path);

} // namespace Parvix
