/*
 * Reads and writes a count-prefixed list of metadata records through the shared record reader and
 * writer, adding each record read to the section's database.
 */
#include "wavix/net/WX2MsgSecMetadata.h"

#include "core/PXStatus.h"
#include "wavix/net/WvxletMetadataRecord.h"

#include <memory>

namespace Parvix {

namespace {

// The smallest record: a row count of 0, an empty name's length, the shape and the two trailing
// dimensions.
constexpr std::uint64_t kSmallestRecord = 4 + 4 + 1 + 8;

} // namespace

int WX2MsgSecMetadata::readSection(WvxletInput& in) {
    std::uint32_t count = 0;
    // Each record takes at least 17 bytes, so a count larger than the input can hold is refused
    // before any record is read.
    if (!in.readU32(count) || !in.holds(count, kSmallestRecord))
        return Status::WvxletPackageUnreadable;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<PXIMetadataEntry> entry;
        if (const int status = readWvxletMetadataRecord(in, entry); status != Status::Ok)
            return status;
        const int added = metadata.add(std::move(*entry));
        // Any other failure ends the read with that status, and the entries added before it stay.
        if (added != Status::Ok && added != Status::MetadataDuplicateName)
            return added;
    }
    return Status::Ok;
}

bool WX2MsgSecMetadata::writeBody(PXBigEndianStream& out) const {
    if (!out.writeU32(std::uint32_t(metadata.count())))
        return false;
    for (int i = 0; i < metadata.count(); ++i) {
        const PXIMetadataEntry* entry = nullptr;
        // Records go out in the database's index order, one for each of the count() entries.
        if (metadata.entryAt(i, entry) != Status::Ok || !writeWvxletMetadataRecord(out, *entry))
            return false;
    }
    return true;
}

} // namespace Parvix
