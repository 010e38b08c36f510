#pragma once

#include "support/server/PXIServerConnection.h"

#include <cstdint>
#include <memory>

namespace Parvix {

// The connection of one embedded WX2 image of a container on the image server: its Wvxlet
// packages travel inside foreign messages (type 12 out, type 13 back) of the container's
// message streams. Made on the stack for one download; the outer connection outlives it.
class ForeignMessageServerConnection final : public PXIServerConnection {
public:
    ForeignMessageServerConnection(PXIServerConnection& outer, std::uint32_t imageId)
        : m_outer(outer), m_imageId(imageId) {}

    // The image's schema came with the container's: Status::Failure.
    [[nodiscard]] int requestSchema(std::unique_ptr<PXIOStreamInf>& reply) override;
    // The outer transaction's and the message stream's failures; Status::WX3MalformedReply for
    // a reply of no message, Status::WX3ServerError for an error message about the image, and
    // Status::WvxletForeignReplyMismatch when the reply's first message is another: not a type
    // 13 message with the image's id. The reply's package stops at kWX3PayloadCap
    // (Status::WX3NoMemory beyond it).
    [[nodiscard]] int transact(PXIOStreamInf& request,
                               std::unique_ptr<PXIOStreamInf>& reply) override;
    // As transact, and a package that would grow past `replyBound` is refused with
    // Status::WX3MalformedReply before more of it is inflated.
    [[nodiscard]] int transactBounded(PXIOStreamInf& request, std::uint64_t replyBound,
                                      std::unique_ptr<PXIOStreamInf>& reply) override;

private:
    PXIServerConnection& m_outer;
    std::uint32_t m_imageId;
};

} // namespace Parvix
