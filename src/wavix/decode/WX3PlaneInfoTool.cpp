/*
 * Walks the coded planes of an image subblock by subblock, in the order of a subblock iterator
 * made for the image's ordering kind. For each subblock, one call to the store client reads the
 * records of every selected band's planes into a flat buffer that holds one row per selected band.
 * The visitor then sees each plane's descriptor and record in band and plane order. setSource must
 * be called first, and a non-zero status from either the client or the visitor ends the walk.
 */
#include "wavix/decode/WX3PlaneInfoTool.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <memory>
#include <vector>

namespace Parvix {

void WX3PlaneInfoTool::setSource(const WX3ImageInfo& info, WX3PlaneStoreClient& client) {
    m_info = &info;
    m_client = &client;
}

int WX3PlaneInfoTool::visitPlanes(PlaneVisitor& visitor, bool decipher) {
    // Without a source the call fails before anything is allocated.
    if (!m_info || !m_client)
        return Status::WX3NotFound;
    const WX3ImageInfo& info = *m_info;
    const PXBitSet& selection = m_client->bandSelection();
    std::vector<WX3PlaneRecord> records;
    std::unique_ptr<WX3SubblockIter> iter;
    if (const int status = statusOfVoid(
            [&] {
                // Three selected bands, for example, give 3 * kPlanes records, one row of kPlanes
                // for each selected band, in ascending band order.
                records.resize(std::size_t(selection.setCount()) * WX3PlaneDesc::kPlanes);
                iter = createSubblockIter(info.orderingKind);
            },
            Status::WX3NoMemory))
        return status;
    // A null iterator, for an ordering kind that has none, or a failed init is reported as
    // WX3NotFound.
    if (!iter || !iter->init(info))
        return Status::WX3NotFound;
    iter->start();
    // kUnsetSubblock marks the end of the walk.
    while (iter->current.subblock != WX3ComponentDesc::kUnsetSubblock) {
        const std::uint8_t subband = iter->current.subband;
        const std::uint32_t subblock = iter->current.subblock;
        for (WX3PlaneRecord& record : records) {
            // Records are reset before each subblock, so every subblock's read starts from cleared
            // records.
            record.clear();
            record.flags = 0;
            record.length = 0;
        }
        if (const int status = m_client->readRecords(subband, subblock, records, decipher))
            return status;
        std::size_t row = 0;
        // row counts only selected bands: with bands 0 and 2 selected, band 0 is row 0 and band 2
        // is row 1, and band 1 has no row.
        for (std::uint16_t band = 0; band < selection.count(); ++band) {
            if (!selection.isSet(band))
                continue;
            for (std::uint8_t plane = 0; plane < WX3PlaneDesc::kPlanes; ++plane) {
                const WX3PlaneDesc desc{subband, subblock, band, plane};
                if (const int status =
                        visitor.visitPlane(desc, records[row * WX3PlaneDesc::kPlanes + plane]))
                    return status;
            }
            ++row;
        }
        iter->advance(1);
    }
    return Status::Ok;
}

} // namespace Parvix
