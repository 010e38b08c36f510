#include "core/PXStatus.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix {

int WX3InterleavedPlaneReader::buildIndex(WX3FilePlaneStore& store) {
    if (const int status = prepare())
        return status;
    if (const int status = checkKeyWidth())
        return status;
    std::optional<WX3RecordInput> input;
    if (const int status = inputAt(nullptr, m_planeDataStart, input))
        return status;
    return walkHeaders(store, *input, m_planeDataStart, nullptr, 0);
}

int WX3InterleavedPlaneReader::readComponent(std::uint8_t subband, std::uint32_t,
                                             const WX3PositionEntry& entry, const PXBitSet& bands,
                                             std::span<WX3PlaneRecord> records) {
    if (const int status = prepare())
        return status;
    if (const int status = checkKeyWidth())
        return status;
    WX3ReadChannel* channel = nullptr;
    if (m_options.channels)
        if (const int status = channelAt(subband, WX3ReadChannel::kCapacity, channel))
            return status;
    std::optional<WX3RecordInput> input;
    if (const int status = inputAt(channel, entry.headerPosition, input))
        return status;
    // A skip may run on past the subblock's last band: the subblock ends with it.
    const std::uint64_t end = std::uint64_t(m_info.bandCount) * WX3PlaneDesc::kPlanes;
    std::uint64_t descriptor = std::uint64_t(entry.band) * WX3PlaneDesc::kPlanes + entry.plane;
    while (descriptor < end) {
        WX3RecordHeader header;
        if (const int status = readRecordHeader(*input, m_wideVarints, header))
            return status;
        if (!header.isRecord) {
            descriptor += std::min(header.value, end);
            continue;
        }
        if (const int status = takeBody(*input, header, std::uint32_t(descriptor), bands, records))
            return status;
        ++descriptor;
    }
    return Status::Ok;
}

} // namespace Parvix
