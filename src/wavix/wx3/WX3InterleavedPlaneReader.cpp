/*
 * Reads the plane records of a planeset whose record headers lie between the bodies. `buildIndex`
 * walks the headers alone from the start of the plane data and fills the store. `readComponent`
 * goes to the header position that an index entry holds and takes the bodies of the requested
 * bands. Both call `prepare` first.
 */
#include "core/PXStatus.h"
#include "wavix/wx3/PXBitSet.h"
#include "wavix/wx3/WX3FilePlaneReader.h"
#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix {

int WX3InterleavedPlaneReader::buildIndex(WX3FilePlaneStore& store) {
    if (const int status = prepare())
        return status;
    // The headers lie between the bodies: the walk reads sparsely, jumping over the bodies, so
    // that what it reads grows with the records, not with their size.
    std::uint64_t next = 0;
    return walkOnIndexChannel(WX3ReadChannel::kHeaderWindow, m_planeDataStart, next,
                              [&](WX3RecordInput& input) {
                                  return walkHeaders(store, input, m_planeDataStart, nullptr, 0);
                              });
}

int WX3InterleavedPlaneReader::readComponent(std::uint8_t subband, std::uint32_t,
                                             const WX3PositionEntry& entry, const PXBitSet& bands,
                                             std::span<WX3PlaneRecord> records) {
    if (const int status = prepare())
        return status;
    std::optional<WX3RecordInput> input;
    // An entry with a recorded header end is read as that one span; an entry without one gets an
    // input on the subband's channel opened at the header position.
    const int opened = entry.headerEnd > entry.headerPosition
                           ? spanInput(0, entry.headerPosition, entry.headerEnd, input)
                           : inputOn(subband, m_options.channels, entry.headerPosition, input);
    if (opened != Status::Ok)
        return opened;
    // Each subblock's record header is passed to `takeBody` with the band set, which fills
    // `records`.
    return forSubblockRecords(*input, entry,
                              [&](std::uint32_t descriptor, const WX3RecordHeader& header) {
                                  return takeBody(*input, header, descriptor, bands, records);
                              });
}

} // namespace Parvix
