/*
 * Emits one request run per walked descriptor: a record without data is requested, and a skipped
 * descriptor is not.
 */
#include "wavix/wx3/WX3ClientPlaneWriter.h"

#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3RequestBody.h"

namespace Parvix {

int WX3ClientPlaneWriter::writeRecord(const WX3PlaneDesc&, WX3PlaneRecord& record) {
    return m_body.addRun(1, !record.isPresent());
}

int WX3ClientPlaneWriter::skip() {
    return m_body.addRun(1, false);
}

int WX3ClientPlaneWriter::skipMany(std::uint64_t count) {
    // One run covers all count skipped descriptors.
    return m_body.addRun(count, false);
}

} // namespace Parvix
