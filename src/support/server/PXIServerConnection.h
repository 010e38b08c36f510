#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>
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
    // The same for a request whose reply cannot take more than `replyBound` bytes once what the
    // connection unpacks is unpacked: a connection that inflates replies refuses a longer one
    // before it inflates more. A connection that unpacks nothing sends it as transact does.
    [[nodiscard]] virtual int transactBounded(PXIOStreamInf& request, std::uint64_t replyBound,
                                              std::unique_ptr<PXIOStreamInf>& reply) {
        (void)replyBound;
        return transact(request, reply);
    }

protected:
    PXIServerConnection() = default;
    PXIServerConnection(const PXIServerConnection&) = default;
    PXIServerConnection& operator=(const PXIServerConnection&) = default;
    ~PXIServerConnection() = default;
};

} // namespace Parvix
