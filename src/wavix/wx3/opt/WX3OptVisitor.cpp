/*
 * Drives one optimizer walk. run sizes a single record buffer of bands × kPlanes and makes the
 * iterator for the order kind. For each of the algorithm's passes, it visits every subblock in
 * turn and steps the progress counter. The base visit reads a relevant subblock's records from the
 * store client, or clears them, and hands them to the algorithm. The lossless visit instead writes
 * each wanted record straight through the writer and skips the rest.
 */
#include "wavix/wx3/opt/WX3OptVisitor.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3ProgressCounter.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/opt/WX3OptAlg.h"

#include <vector>

namespace Parvix {

namespace {

// Both contents and flags are reset, so nothing from an earlier subblock survives.
void clearRecords(std::span<WX3PlaneRecord> records) {
    for (WX3PlaneRecord& record : records) {
        record.clear();
        record.flags = 0;
    }
}

} // namespace

int WX3OptVisitor::run() {
    const std::uint16_t bands = std::uint16_t(m_client.bandSelection().count());
    std::vector<WX3PlaneRecord> records;
    std::unique_ptr<WX3SubblockIter> iter;
    // Exhausted memory in either step becomes Status::WX3NoMemory instead of an exception.
    if (const int made = statusOfVoid(
            [&] {
                records.resize(std::size_t(bands) * WX3PlaneDesc::kPlanes);
                iter = createSubblockIter(m_orderKind);
            },
            Status::WX3NoMemory))
        return made;
    // createSubblockIter answers null for an order kind it does not know.
    if (iter == nullptr)
        return Status::WX3NoMemory;
    if (!iter->init(m_algorithm.imageInfo()))
        return Status::WX3NotFound;
    for (int pass = 0; pass < m_algorithm.passCount(); ++pass) {
        iter->start();
        // An unset subblock marks the end of the walk, and start is called again so that every
        // pass walks from the beginning.
        while (iter->current.subblock != WX3ComponentDesc::kUnsetSubblock) {
            if (const int status = visit(iter->current, records, bands))
                return status;
            if (m_progress != nullptr) {
                if (const int status = m_progress->step())
                    return status;
            }
            (void)iter->advance(1);
        }
    }
    return Status::Ok;
}

int WX3OptVisitor::readSubblock(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records) {
    // A store fills only the records it holds: what the last subblock left must not show
    // through.
    clearRecords(records);
    return m_client.readRecords(desc.subband, desc.subblock, records, false);
}

int WX3OptVisitor::visit(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records,
                         std::uint16_t bands) {
    // Irrelevant subblocks still reach the algorithm, with cleared records, so it sees every
    // subblock of the walk.
    if (m_algorithm.isRelevant(desc)) {
        if (const int status = readSubblock(desc, records))
            return status;
    } else {
        clearRecords(records);
    }
    return m_algorithm.visitSubblock(desc, records, bands);
}

int WX3OptVisitorLossless::visit(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records,
                                 std::uint16_t bands) {
    WX3PlaneWriter& writer = m_algorithm.writer();
    if (!m_algorithm.isRelevant(desc))
        return writer.skipMany(std::uint64_t(bands) * WX3PlaneDesc::kPlanes);
    if (const int status = readSubblock(desc, records))
        return status;
    const bool requestMode = m_algorithm.isRequestMode();
    WX3PlaneDesc planeDesc = desc;
    for (std::uint16_t band = 0; band < bands; ++band) {
        planeDesc.band = band;
        for (std::uint8_t plane = 0; plane < WX3PlaneDesc::kPlanes; ++plane) {
            planeDesc.plane = plane;
            // Records are laid out band-major, so band 1, plane 2 sits at 1 × 32 + 2 = 34.
            WX3PlaneRecord& record = records[std::size_t(band) * WX3PlaneDesc::kPlanes + plane];
            // In request mode, a record goes out once its header is known. Otherwise it goes out
            // only when present. Each other record is skipped, which keeps the writer in
            // band-then-plane step.
            const bool wanted = requestMode ? record.isHeaderKnown() : record.isPresent();
            const int status = wanted ? writer.writeRecord(planeDesc, record) : writer.skip();
            if (status != Status::Ok)
                return status;
        }
    }
    return Status::Ok;
}

} // namespace Parvix
