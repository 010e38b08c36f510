/*
 * Serves a streamed image from its client plane store. init keeps the source and attaches a client
 * of its store. The request builders map a magnifying level to level 0, collect runs into a
 * request body and wrap at most one message in a message stream. readReply walks the request and
 * reply streams in step and hands each matching pair to takePair, which bounds the reply payload
 * and feeds its records to the store. A data reply that left data out records its size in
 * m_boundedReply, which bounds the next data request made without a target size. Coverage and
 * local copies use the same store.
 */
#include "wavix/decode/WX3NetSimpleDecoderTool.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/net/WX3MessageStream.h"
#include "wavix/net/WX3Messages.h"
#include "wavix/net/WX3NetSimpleSources.h"
#include "wavix/wx3/WX3ClientPlaneStore.h"
#include "wavix/wx3/WX3ClientPlaneWriter.h"
#include "wavix/wx3/WX3LevelRects.h"
#include "wavix/wx3/WX3LocalCopy.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3RequestBody.h"
#include "wavix/wx3/WX3SubblockIter.h"
#include "wavix/wx3/WX3Varint.h"
#include "wavix/wx3/opt/WX3OptAlg.h"
#include "wavix/wx3/opt/WX3OptVisitor.h"
#include "wavix/wx3/opt/WX3OptimizerSettings.h"

#include <algorithm>
#include <new>

namespace Parvix {

std::unique_ptr<WX3NetSimpleDecoderTool> WX3NetSimpleDecoderTool::create() {
    // The nothrow new yields null instead of throwing when memory runs out; with the constructor
    // private, this is the only way to make a tool.
    return std::unique_ptr<WX3NetSimpleDecoderTool>(new (std::nothrow) WX3NetSimpleDecoderTool);
}

int WX3NetSimpleDecoderTool::init(WX3NetSimplePlaneSource& source) {
    std::unique_ptr<WX3PlaneStoreClient> client = source.createStoreClient();
    // m_source stays null on failure, so store() keeps returning null and the request, reply and
    // coverage calls answer WX3BadState.
    if (client == nullptr)
        return Status::WX3NoMemory;
    m_source = &source;
    return attachPlaneSource(source.imageSource(), std::move(client));
}

WX3ClientPlaneStore* WX3NetSimpleDecoderTool::store() const {
    // The store is reached through the source on each call, and is null until init has succeeded.
    return m_source != nullptr ? m_source->store() : nullptr;
}

bool WX3NetSimpleDecoderTool::setFirstBandWeight(float value) {
    // The setters only write m_settings. The request builders take their settings as a parameter,
    // so these values count only when a caller passes settings() or a copy of it.
    m_settings.firstBandWeight = value;
    return true;
}

bool WX3NetSimpleDecoderTool::setFourthBandWeight(float value) {
    m_settings.fourthBandWeight = value;
    return true;
}

bool WX3NetSimpleDecoderTool::setLevelWeightBase(float value) {
    m_settings.levelWeightBase = value;
    return true;
}

bool WX3NetSimpleDecoderTool::setDistortionBlend(float value) {
    m_settings.distortionBlend = value;
    return true;
}

int WX3NetSimpleDecoderTool::setTargetSize(std::uint64_t size) {
    m_settings.targetSize = size;
    return Status::Ok;
}

std::uint64_t WX3NetSimpleDecoderTool::targetSize() const {
    return m_settings.targetSize;
}

int WX3NetSimpleDecoderTool::setMaxRequestSize(std::int32_t size) {
    m_settings.maxRequestSize = size;
    return Status::Ok;
}

std::int32_t WX3NetSimpleDecoderTool::maxRequestSize() const {
    return m_settings.maxRequestSize;
}

int WX3NetSimpleDecoderTool::sceneAtLevel(const IntRect& rect, std::int8_t level, IntRect& out,
                                          int& outLevel) const {
    out = rect;
    outLevel = level;
    // A non-negative level passes through with the rectangle unchanged.
    if (level >= 0)
        return Status::Ok;
    // The source is needed only for a magnifying level, which takes the image size from it.
    if (m_source == nullptr)
        return Status::WX3BadState;
    const WX3ImageSource& image = m_source->imageSource();
    const std::int32_t size[2] = {std::int32_t(image.width()), std::int32_t(image.height())};
    // A scene partly outside the image is still asked for at level 0: the store clips it.
    (void)rectToLevel(rect, -level, size, 0, out);
    outLevel = 0;
    return Status::Ok;
}

template <class Runs>
int WX3NetSimpleDecoderTool::buildRequest(std::uint8_t type, std::int32_t maxRequestSize,
                                          PXIOStreamInf& out, bool& requested, Runs&& runs) {
    // Cleared first, so every early return leaves it false.
    requested = false;
    if (store() == nullptr)
        return Status::WX3BadState;
    WX3RequestBodyWriter body;
    // The body is filled by `runs` and finished before it is checked for emptiness, which is why
    // the message is built only afterwards.
    if (const int status = body.init(kOrderingSubband, maxRequestSize))
        return status;
    if (const int status = runs(body))
        return status;
    if (const int status = body.finish())
        return status;
    WX3MessageWriter writer(out);
    if (const int status = writer.beginMessageStream())
        return status;
    // An empty body still yields a stream with its head and end but no message, and requested
    // stays false, so the caller learns that nothing needs asking for.
    if (!body.isEmpty()) {
        const std::uint32_t id = m_source->imageSource().imageId();
        std::unique_ptr<WX3RequestMessage> message;
        // statusOfVoid turns an allocation failure in make_unique into a status, which is reported
        // as WX3NoMemory.
        if (statusOfVoid([&] {
                if (type == kWX3MessageMSERequest)
                    message = std::make_unique<WX3MSERequestMessage>(id);
                else
                    message = std::make_unique<WX3DataRequestMessage>(id);
            }) != Status::Ok)
            return Status::WX3NoMemory;
        // The message writes the body through this pointer; the body lives on the stack until
        // writeMessage has returned.
        message->setWriter(&body);
        if (const int status = writer.writeMessage(*message))
            return status;
        requested = true;
    }
    return writer.endMessageStream();
}

int WX3NetSimpleDecoderTool::buildMSERequest(const IntRect& rect, std::int8_t level,
                                             const WX3NetRequestSettings& settings,
                                             PXIOStreamInf& out, bool& requested) {
    IntRect scene{};
    int sceneLevel = 0;
    if (const int status = sceneAtLevel(rect, level, scene, sceneLevel))
        return status;
    return buildRequest(kWX3MessageMSERequest, settings.maxRequestSize, out, requested,
                        [&](WX3RequestBodyWriter& body) {
                            return store()->buildRequestRuns(scene, sceneLevel, body);
                        });
}

int WX3NetSimpleDecoderTool::chooseRuns(const IntRect& scene, int level,
                                        const WX3NetRequestSettings& settings,
                                        WX3RequestBodyWriter& body) {
    if (settings.targetSize == 0)
        return store()->buildDataRuns(scene, level, body, m_boundedReply.load());
    // Each request gets settings of its own, so that the tuning values the reader copied are
    // the only ones it sees.
    const WX3ImageInfo& info = m_source->imageInfo();
    std::unique_ptr<WX3OptimizerSettings> optimizer;
    // The optimizer gets a store client and a settings object of its own, filled from the settings
    // passed in.
    std::unique_ptr<WX3PlaneStoreClient> client = m_source->createStoreClient();
    if (statusOfVoid([&] { optimizer = std::make_unique<WX3OptimizerSettings>(info); }) !=
            Status::Ok ||
        client == nullptr)
        return Status::WX3NoMemory;
    optimizer->setTargetSize(settings.targetSize);
    optimizer->setFirstBandWeight(settings.firstBandWeight);
    optimizer->setFourthBandWeight(settings.fourthBandWeight);
    optimizer->setLevelWeightBase(settings.levelWeightBase);
    optimizer->setDistortionBlend(settings.distortionBlend);
    // For example, 6 levels with a level shift of 1 give a limit of 5, which is passed with the
    // scene level to setRegion.
    const int levelLimit = info.levelCount - info.levelShift();
    if (const int status =
            optimizer->setRegion(scene, std::uint8_t(level), std::uint8_t(levelLimit)))
        return status;
    WX3ClientPlaneWriter writer(body);
    std::unique_ptr<WX3OptAlg> algorithm = optimizer->createROIAlgorithm(writer);
    if (algorithm == nullptr)
        return Status::WX3NoMemory;
    // The visitor walks planes in subband order over the new client, and the algorithm writes its
    // chosen planes through `writer` into the body.
    algorithm->setRequestMode(true);
    std::unique_ptr<WX3OptVisitor> visitor =
        algorithm->makeVisitor(kOrderingSubband, *client, nullptr);
    if (visitor == nullptr)
        return Status::WX3NoMemory;
    return visitor->run();
}

int WX3NetSimpleDecoderTool::buildDataRequest(const IntRect& rect, std::int8_t level,
                                              const WX3NetRequestSettings& settings,
                                              PXIOStreamInf& out, bool& requested) {
    // Cleared here too, because sceneAtLevel can fail before buildRequest runs.
    requested = false;
    IntRect scene{};
    int sceneLevel = 0;
    if (const int status = sceneAtLevel(rect, level, scene, sceneLevel))
        return status;
    return buildRequest(
        kWX3MessageDataRequest, settings.maxRequestSize, out, requested,
        [&](WX3RequestBodyWriter& body) { return chooseRuns(scene, sceneLevel, settings, body); });
}

int WX3NetSimpleDecoderTool::takePair(std::uint8_t type, WX3MessageReader& requests,
                                      WX3MessageReader& replies, bool& stored) {
    std::unique_ptr<WX3RequestMessage> request;
    std::unique_ptr<WX3PayloadMessage> reply;
    if (statusOfVoid([&] {
            // The message classes follow the request type; readReply has already checked that the
            // reply's type and id match the request's.
            if (type == kWX3MessageMSERequest) {
                request = std::make_unique<WX3MSERequestMessage>();
                reply = std::make_unique<WX3MSEReplyMessage>();
            } else {
                request = std::make_unique<WX3DataRequestMessage>();
                reply = std::make_unique<WX3DataReplyMessage>();
            }
        }) != Status::Ok)
        return Status::WX3NoMemory;
    if (const int status = requests.readMessage(*request))
        return status;
    // The reply cannot hold more than its request asks for: a bomb stops there.
    std::uint64_t bound = 0;
    // The store derives the bound from the request body. It is set on the reply before reading so
    // that its payload cannot grow past it.
    if (const int status = store()->replyBound(request->body(), bound))
        return status;
    reply->setPayloadBound(bound);
    if (const int status = replies.readMessage(*reply))
        return status;
    PXIOStreamInf* payload = reply->payload();
    // A reply without a payload, or one whose size cannot be told, counts as a short read.
    if (payload == nullptr)
        return Status::WX3ShortRead;
    const std::int64_t size = streamSize(*payload);
    if (size < 0)
        return Status::WX3ShortRead;
    WX3RecordInput records(*payload, std::uint64_t(size));
    bool pairStored = false;
    WX3ClientPlaneStore::ReplyTally tally;
    const int status = store()->takeReply(request->body(), records, pairStored, &tally);
    // OR-ed across pairs, so one pair that stored keeps it true; pairStored is taken even when
    // takeReply fails.
    stored = stored || pairStored;
    // A data reply that left out data it was asked for comes from a server that bounds its
    // replies: the next requests ask for about what it sent, not for every plane the view
    // lacks, whose headers alone it would send again with each reply.
    if (status == Status::Ok && type == kWX3MessageDataRequest && tally.dataLeftOut)
        m_boundedReply.store(std::max<std::uint64_t>(tally.dataBytes, 1));
    return status;
}

int WX3NetSimpleDecoderTool::readReply(PXIOStreamInf& request, PXIOStreamInf& reply, bool& stored) {
    // Cleared once here; takePair can only raise it.
    stored = false;
    if (store() == nullptr)
        return Status::WX3BadState;
    WX3MessageReader requests(request);
    WX3MessageReader replies(reply);
    // Both stream heads are read before bytesLeft is consulted.
    if (const int status = requests.readStreamHead())
        return status;
    if (const int status = replies.readStreamHead())
        return status;
    // A server that cuts its reply stream short is taken at its word for the pairs it sent; but
    // a stream of no reply at all, to a request that asked for something, answers nothing: a
    // client that took it as an answer would be left with nothing to show, and nothing to say
    // why.
    if (requests.bytesLeft() > 0 && replies.bytesLeft() == 0)
        return Status::WX3MalformedReply;
    // The loop stops when either stream runs out. Requests left without replies end the call with
    // Ok.
    while (requests.bytesLeft() > 0 && replies.bytesLeft() > 0) {
        const WX3MessageHeader& asked = requests.header();
        const WX3MessageHeader& answered = replies.header();
        // An error message with the request's id is checked before the type pairing, because its
        // type is not the request's type plus one.
        if (answered.type == kWX3MessageError && answered.id == asked.id)
            return Status::WX3ServerError;
        // A request of type t pairs only with a reply of type t + 1 carrying the same id.
        if (answered.type != asked.type + 1 || answered.id != asked.id)
            return Status::WX3NotFound;
        if (asked.type != kWX3MessageMSERequest && asked.type != kWX3MessageDataRequest)
            return Status::InvalidArgument;
        if (const int status = takePair(asked.type, requests, replies, stored))
            return status;
        // The next pair's headers are read only after the current pair has been consumed.
        if (const int status = requests.readHeader())
            return status;
        if (const int status = replies.readHeader())
            return status;
    }
    return Status::Ok;
}

int WX3NetSimpleDecoderTool::coverage(const IntRect& rect, std::int8_t level, WX3Coverage& out) {
    if (store() == nullptr)
        return Status::WX3BadState;
    IntRect scene{};
    int sceneLevel = 0;
    // Coverage maps the level as the requests do, so it describes exactly what a request for the
    // same scene would ask.
    if (const int status = sceneAtLevel(rect, level, scene, sceneLevel))
        return status;
    return store()->coverage(scene, sceneLevel, out);
}

int WX3NetSimpleDecoderTool::saveLocalCopy(PXIOStreamInf& out) {
    if (store() == nullptr)
        return Status::WX3BadState;
    WX3ImageSource& image = m_source->imageSource();
    // The copy is written through a client of its own.
    std::unique_ptr<WX3PlaneStoreClient> client = m_source->createStoreClient();
    if (client == nullptr)
        return Status::WX3NoMemory;
    // The copy is complete when the store holds the whole image at its finest level to the
    // last byte the server coded.
    WX3Coverage whole;
    // A 512 by 256 image, for example, gives {0, 0, 511, 255}.
    const IntRect all{0, 0, std::int32_t(image.width()) - 1, std::int32_t(image.height()) - 1};
    if (const int status = store()->coverage(all, 0, whole))
        return status;
    // isBestQuality(1.0f) tells the saver whether the copy is complete.
    return Parvix::saveLocalCopy(image.container(), image.imageInfo(), m_source->security(),
                                 *client, whole.isBestQuality(1.0f), out);
}

int WX3NetSimpleDecoderTool::loadLocalCopy(PXIOStreamInf& in) {
    if (store() == nullptr)
        return Status::WX3BadState;
    // The local copy is loaded straight into the store.
    return Parvix::loadLocalCopy(*store(), in);
}

} // namespace Parvix
