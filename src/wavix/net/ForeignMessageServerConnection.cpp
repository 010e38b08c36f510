/*
 * Sends a Wvxlet request through the container's connection and reads the answer. transactBounded
 * wraps the request as one foreign message in a message stream built in memory, and passes that
 * stream to the outer connection. It then checks that the reply's first message is a foreign reply
 * for this image's id, and takes its payload within the given bound. transact is the same call
 * with kWX3PayloadCap as the bound.
 */
#include "wavix/net/ForeignMessageServerConnection.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "wavix/net/WX3Message.h"
#include "wavix/net/WX3MessageStream.h"

namespace Parvix {

namespace {

// A request package is small: most fit the first block.
constexpr std::uint32_t InitialBytes = 4096;
// The memory stream starts at InitialBytes and is set up with this growth factor.
constexpr float GrowthFactor = 2.0f;

} // namespace

int ForeignMessageServerConnection::requestSchema(std::unique_ptr<PXIOStreamInf>& reply) {
    // reply is cleared so the caller finds no stream beside the failure.
    reply.reset();
    return Status::Failure;
}

int ForeignMessageServerConnection::transact(PXIOStreamInf& request,
                                             std::unique_ptr<PXIOStreamInf>& reply) {
    return transactBounded(request, kWX3PayloadCap, reply);
}

int ForeignMessageServerConnection::transactBounded(PXIOStreamInf& request,
                                                    std::uint64_t replyBound,
                                                    std::unique_ptr<PXIOStreamInf>& reply) {
    return statusOf([&] {
        PXIODynamicMemStream wrapped;
        if (const int status = wrapped.setUp(InitialBytes, GrowthFactor))
            return status;
        if (const int status = wrapped.open())
            return status;
        WX3MessageWriter writer(wrapped);
        // The request is rewound so the whole of it is copied, whatever position it was left at.
        if (const int status = request.seek(0, PXSeekBegin))
            return status;
        if (const int status = writer.beginMessageStream())
            return status;
        if (const int status =
                writer.writeForeignMessage(m_imageId, kWX3MessageForeignRequest, request))
            return status;
        if (const int status = writer.endMessageStream())
            return status;
        // The wrapped stream is rewound to its start before the outer connection reads it.
        if (const int status = wrapped.seek(0, PXSeekBegin))
            return status;
        std::unique_ptr<PXIOStreamInf> outerReply;
        if (const int status = m_outer.transact(wrapped, outerReply))
            return status;
        if (!outerReply)
            return Status::WvxletForeignReplyMismatch;
        if (const int status = outerReply->seek(0, PXSeekBegin))
            return status;
        WX3MessageReader messages(*outerReply);
        if (const int status = messages.readStreamHead())
            return status;
        // A stream of no message answers nothing: it is malformed, not another image's answer.
        if (messages.bytesLeft() == 0)
            return Status::WX3MalformedReply;
        const WX3MessageHeader& answer = messages.header();
        // An error message is reported as the server's error only when it is about this image; an
        // error for another id counts as a mismatch.
        if (answer.type == kWX3MessageError && answer.id == m_imageId)
            return Status::WX3ServerError;
        if (answer.type != kWX3MessageForeignReply || answer.id != m_imageId)
            return Status::WvxletForeignReplyMismatch;
        std::unique_ptr<PXIOStreamInf> payload;
        if (const int status = messages.readForeignPayload(payload, replyBound))
            return status;
        // reply is set only on success; every failure path returns before this point and leaves it
        // as the caller passed it.
        reply = std::move(payload);
        return Status::Ok;
    });
}

} // namespace Parvix
