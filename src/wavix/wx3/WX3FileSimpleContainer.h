#pragma once

#include "wavix/wx3/WX3Container.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// A container over a file or downloaded stream, which it does not own. The stream is open only
// while somebody uses it: each openStream is matched by a closeStream, and the last user closes
// it unless the container keeps it open.
class WX3FileSimpleContainer : public WX3Container {
public:
    WX3FileSimpleContainer(PXIOStreamInf& stream, bool keepOpen)
        : m_stream(stream), m_keepOpen(keepOpen) {}

    const char* streamName() override { return m_stream.uri(); }

    // Each successful openStream must be matched by one closeStream.
    [[nodiscard]] int openStream();
    [[nodiscard]] int closeStream();
    std::unique_ptr<PXIOStreamInf> cloneStream();
    // findPacket with the stream open while it runs: a lookup may load the packet.
    [[nodiscard]] int loadPacket(const WX3PacketType& pattern, WX3Packet*& packet);
    // The embedded WX2 image of that id as a stream of its own, owned by the caller; 2009 when
    // the container holds none.
    [[nodiscard]] int wx2SubStream(std::uint32_t imageId, std::unique_ptr<PXIOStreamInf>& out);
    std::uint64_t dataEndOffset() const { return m_dataEnd; }
    bool keepsOpen() const { return m_keepOpen; }

protected:
    [[nodiscard]] int loadDatabase() override;

private:
    PXIOStreamInf& m_stream;
    bool m_keepOpen;
    // Users of the open stream; changed only inside the section.
    int m_users = 0;
    std::uint64_t m_dataEnd = 0;
};

} // namespace Parvix
