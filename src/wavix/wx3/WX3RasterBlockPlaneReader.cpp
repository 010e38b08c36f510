#include "core/PXStatus.h"
#include "wavix/wx3/WX3FilePlaneReader.h"

namespace Parvix {

WX3RasterBlockPlaneReader::WX3RasterBlockPlaneReader(const WX3ImageInfo& info,
                                                     const WX3PlanesetPacket& packet,
                                                     WX3ReaderStream stream,
                                                     const WX3FilePlaneReaderOptions& options)
    : WX3DataFirstPlaneReader(info, packet, std::move(stream), options) {
    // Raster-block bodies are always read ahead.
    m_options.channels = true;
}

int WX3RasterBlockPlaneReader::buildIndex(WX3FilePlaneStore& store) {
    if (const int status = prepare())
        return status;
    std::optional<WX3RecordInput> input;
    if (const int status = inputAt(nullptr, m_planeDataStart, input))
        return status;
    std::uint64_t blocks = 0;
    if (!input->readNumber(8, blocks))
        return input->failure();
    // Each section starts where the previous one's headers ended, and its own header area lies
    // past its offset field, so every section moves forward and the walk ends inside the packet
    // whatever the block count says.
    std::uint64_t field = m_planeDataStart + 8;
    for (std::uint64_t block = 0; block < blocks; ++block)
        if (const int status = walkSection(store, field, offsetBase(field), field))
            return status;
    return Status::Ok;
}

} // namespace Parvix
