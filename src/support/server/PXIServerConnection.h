#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <memory>

namespace Parvix {

// A request/reply channel to the image server. Replies are readable streams owned by the
// caller. Connections are never deleted through this interface.
class PXIServerConnection {
public:
    [[nodiscard]] virtual int requestSchema(std::unique_ptr<PXIOStreamInf>& reply) = 0;
    // Sends the whole request, from its start whatever its position.
    [[nodiscard]] virtual int transact(PXIOStreamInf& request,
                                       std::unique_ptr<PXIOStreamInf>& reply) = 0;

protected:
    PXIServerConnection() = default;
    PXIServerConnection(const PXIServerConnection&) = default;
    PXIServerConnection& operator=(const PXIServerConnection&) = default;
    ~PXIServerConnection() = default;
};

} // namespace Parvix
