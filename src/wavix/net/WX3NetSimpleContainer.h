#pragma once

#include "wavix/wx3/WX3Container.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIOStreamInf;
class WX3ForeignHeaderMessage;
class WX3MessageReader;

// The container of a streamed image, its packet database filled from the server's schema reply:
// version, header, metadata and security packets, and the schema packages of embedded WX2
// images. The plane data of a streamed image lives in its client plane store, so each header
// packet gets a planeset packet that only names the subband order and the data-first layout.
class WX3NetSimpleContainer final : public WX3Container {
public:
    // The reply (not owned) is read by open and never touched after it: the stage manager may
    // free it as soon as the container is open.
    explicit WX3NetSimpleContainer(PXIOStreamInf& schemaReply);
    ~WX3NetSimpleContainer() override;

    const char* streamName() override { return nullptr; }

    // The schema package of the embedded WX2 image of that id, or null.
    PXIOStreamInf* findForeignHeader(std::uint32_t imageId) const;

protected:
    [[nodiscard]] int loadDatabase() override;

private:
    // Status::WX3ServerError when the server answered with an error message and described no
    // image.
    [[nodiscard]] int readSchemaReply(PXIOStreamInf& reply);
    [[nodiscard]] int takePacket(WX3MessageReader& reader);
    [[nodiscard]] int takeForeignHeader(WX3MessageReader& reader);
    [[nodiscard]] int addPacket(std::unique_ptr<WX3Packet> packet);

    PXIOStreamInf* m_schemaReply;
    std::vector<std::unique_ptr<WX3ForeignHeaderMessage>> m_foreignHeaders;
};

} // namespace Parvix
