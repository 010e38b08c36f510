#pragma once

#include "image/metadata/PXIMetadataEntry.h"
#include "support/stream/PXBigEndianStream.h"
#include "wavix/net/WvxletInput.h"

#include <memory>

namespace Parvix {

// One metadata entry as a package carries it. Only the numeric types and texts, with one or two
// dimensions, can be written; false otherwise and on a short write.
[[nodiscard]] bool writeWvxletMetadataRecord(PXBigEndianStream& out, const PXIMetadataEntry& entry);

// Reads one record into `entry`: 0, Status::WvxletPackageUnreadable for a short or malformed
// record (an unknown tag or shape, more values than bytes left), or Status::NoMemory.
[[nodiscard]] int readWvxletMetadataRecord(WvxletInput& in,
                                           std::unique_ptr<PXIMetadataEntry>& entry);

} // namespace Parvix
