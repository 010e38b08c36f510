/*
 * Answers /getimage targets: txn=schema gives the version, each served image's schema packets and
 * each embedded WX2 image's foreign header, and a hex txn is parsed as a message stream answered
 * message by message by planeReply (MSE, data) or foreignReply (foreign). Served images take ids 1
 * to N and embedded ones follow. Faults from ServerOptions are applied per message, then to the
 * HTTP reply in served(). Options, log, byte counters, counts and the cached bomb are shared under
 * m_mutex; sound plane records are made while sending, by a producer that answer() drains.
 */
#include "testserver/TestServer.h"

#include "testserver/DeflatedPieces.h"
#include "testserver/MessageFraming.h"
#include "testserver/QueryText.h"
#include "testserver/RequestRuns.h"
#include "testserver/ZlibPayloads.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Parvix::testserver {

namespace {

using Reply = fixtures::LoopbackHttpServer::Reply;

// Codes of the error messages the server sends for requests it cannot answer.
constexpr std::uint32_t kUnknownImageCode = 1;
// Sent when a request's runs cannot be read or served.
constexpr std::uint32_t kUnreadableRequestCode = 2;
// Sent for a request type the server does not answer.
constexpr std::uint32_t kUnknownRequestCode = 3;

// A reply stream whose length field is this far beyond its bytes.
constexpr std::uint32_t kOversize = 4096;
// Fault::OversizedMessageLength writes this into the first message's length field.
constexpr std::uint32_t kOversizedMessageLength = 0x7FFFFFF0;
// Fault::Slow sends the body in pieces of this many bytes, each after options.slowPause.
constexpr std::size_t kSlowPieceBytes = 64;
// The pause between pieces under a bitsPerSecond cap; served() derives the piece size from it.
constexpr std::chrono::milliseconds kCapPause{10};
// A deflated foreign request inflating beyond this is refused.
constexpr std::uint64_t kMaxForeignRequestBytes = std::uint64_t(64) << 20;
// What Fault::TrailingGarbage adds after the records: zeros, which read as "nothing coded".
constexpr std::size_t kTrailingGarbageBytes = 64;
// Flag byte of a payload message whose payload is zlib-deflated; 0 means the payload is stored as
// it is.
constexpr std::uint8_t kDeflated = 1;

// The body is the 4-byte big-endian code; the id is that of the request answered, or 0 in a schema
// reply.
Message errorMessage(std::uint32_t id, std::uint32_t code) {
    Message message{kErrorType, id, {}};
    putBigEndian(message.body, code, 4);
    return message;
}

// The flag byte of a payload message, then the payload, deflated when asked.
Bytes flaggedPayload(const Bytes& payload, bool compress) {
    Bytes body = {std::uint8_t(compress ? kDeflated : 0)};
    const Bytes bytes = compress ? zlibCompress(payload) : payload;
    body.insert(body.end(), bytes.begin(), bytes.end());
    return body;
}

// The payload of a payload message's body; none when its flag byte is missing or unknown or
// its zlib stream is damaged.
std::optional<Bytes> payloadOf(const Bytes& body) {
    // Any flag bit other than the lowest refuses the body, so only flags 0 and 1 pass.
    if (body.empty() || (body[0] & ~kDeflated) != 0)
        return std::nullopt;
    const Bytes rest(body.begin() + 1, body.end());
    if (body[0] == kDeflated)
        return zlibInflate(rest, kMaxForeignRequestBytes);
    return rest;
}

void patchBigEndian32(std::string& body, std::size_t offset, std::uint32_t value) {
    // Writes the most significant byte first; callers must keep offset + 4 within body.
    for (std::size_t i = 0; i < 4; ++i)
        body[offset + i] = char(std::uint8_t(value >> (8 * (3 - i))));
}

} // namespace

TestServer::TestServer(std::vector<testenc::ContainerImage> images, ServerOptions options)
    : TestServer(std::move(images), {}, options) {}

TestServer::TestServer(std::vector<testenc::ContainerImage> images,
                       std::vector<WX2ServedImage> embedded, ServerOptions options)
    : m_images(std::move(images)), m_embedded(std::move(embedded)), m_options(options) {
    // Ids start at 1. Each ServedImage keeps a reference into m_images, so m_images must not grow
    // or move after this.
    for (std::size_t i = 0; i < m_images.size(); ++i)
        m_served.push_back(std::make_unique<ServedImage>(std::uint32_t(i + 1), m_images[i]));
}

Bytes TestServer::containerFile() const {
    const std::lock_guard lock(m_mutex);
    std::vector<Bytes> files;
    for (const WX2ServedImage& image : m_embedded)
        files.push_back(image.file);
    // Served images go in as they are and embedded ones as their WX2 files, with the version the
    // current options name.
    return testenc::writeContainer(m_options.version, m_images, files, false);
}

void TestServer::attach(fixtures::LoopbackHttpServer& http, const std::string& path) {
    // The handler captures this, so the server must outlive every request the HTTP server hands
    // it; it gets the streamed reply, not a drained one.
    http.setHandler(path, [this](const fixtures::LoopbackHttpServer::Request& request) {
        return streamedAnswer(request.target);
    });
}

void TestServer::setOptions(const ServerOptions& options) {
    const std::lock_guard lock(m_mutex);
    m_options = options;
}

std::vector<Exchange> TestServer::exchanges() const {
    const std::lock_guard lock(m_mutex);
    return m_exchanges;
}

std::uint64_t TestServer::bytesIn() const {
    const std::lock_guard lock(m_mutex);
    return m_bytesIn;
}

std::uint64_t TestServer::bytesOut() const {
    const std::lock_guard lock(m_mutex);
    return m_bytesOut;
}

const ServedImage* TestServer::image(std::uint32_t id) const {
    // Id 0 and ids past the served images give none.
    if (id == 0 || id > m_served.size())
        return nullptr;
    return m_served[id - 1].get();
}

const WX2ServedImage* TestServer::embeddedImage(std::uint32_t id) const {
    // Embedded ids follow the served ones: with 3 served and 2 embedded images, id 4 is
    // m_embedded[0], 5 is m_embedded[1], and 3 or 6 give none.
    if (id <= m_served.size() || id - m_served.size() > m_embedded.size())
        return nullptr;
    return &m_embedded[id - m_served.size() - 1];
}

namespace {

// A reply stream whose replies' payloads are made while it is sent: the stream head and each
// message's head and body, then that message's payload, if any.
std::shared_ptr<Reply::Producer>
producedStream(const std::vector<Message>& replies,
               const std::vector<std::shared_ptr<PayloadPieces>>& records) {
    // A literal (the stream head, or a message's head and body) and then the pieces of that
    // message's records, if it has any.
    struct Segment {
        Bytes literal;
        std::shared_ptr<PayloadPieces> records;
    };
    // Which segment is being sent and whether its literal has gone out; shared with the producer's
    // callback, which outlives this call.
    struct Progress {
        std::vector<Segment> segments;
        std::size_t next = 0;
        bool literalSent = false;
    };
    auto progress = std::make_shared<Progress>();
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const Message& m = replies[i];
        const std::uint64_t recordBytes = records[i] ? records[i]->size() : 0;
        // The head's length counts the records too, so each PayloadPieces must append exactly
        // size() bytes in all.
        Bytes literal = frameMessageHead(m.type, m.id, m.body.size() + recordBytes);
        literal.insert(literal.end(), m.body.begin(), m.body.end());
        length += literal.size() + recordBytes;
        progress->segments.push_back({std::move(literal), records[i]});
    }
    // The stream head goes first with the length of all messages; it takes the 8 bytes that
    // producer->size adds.
    progress->segments.insert(progress->segments.begin(),
                              {frameStreamHead(std::uint32_t(length)), nullptr});
    auto producer = std::make_shared<Reply::Producer>();
    producer->size = std::size_t(length + 8);
    // Each call appends one piece: a segment's literal once, then its records piece by piece until
    // append reports no more, then the next segment; false once every segment is done.
    producer->next = [progress](std::string& piece) {
        while (progress->next < progress->segments.size()) {
            Segment& segment = progress->segments[progress->next];
            if (!progress->literalSent) {
                progress->literalSent = true;
                // An empty literal is skipped, so a call never returns true having appended
                // nothing.
                if (!segment.literal.empty()) {
                    piece.append(segment.literal.begin(), segment.literal.end());
                    return true;
                }
            }
            Bytes made;
            if (segment.records && segment.records->append(made)) {
                piece.append(made.begin(), made.end());
                return true;
            }
            ++progress->next;
            progress->literalSent = false;
        }
        return false;
    };
    return producer;
}

} // namespace

Reply TestServer::answer(const std::string& target) {
    Reply reply = streamedAnswer(target);
    if (reply.producer) {
        // Drains the producer into the body, so callers of answer() get the whole reply as one
        // string.
        while (reply.producer->next(reply.body)) {
        }
        reply.producer.reset();
    }
    return reply;
}

Reply TestServer::streamedAnswer(const std::string& target) {
    ServerOptions options;
    {
        const std::lock_guard lock(m_mutex);
        // A copy, so a setOptions during this reply cannot change it halfway.
        options = m_options;
    }
    Exchange log;
    log.target = target;
    Reply reply;
    const std::optional<std::string> txn = queryValue(target, "txn");
    const std::optional<Bytes> request = txn ? fromHex(*txn) : std::nullopt;
    std::string refusal;
    // "schema" is tested first; any other txn must decode as hex, and a target with no txn or with
    // a txn that is neither is refused with "no transaction".
    if (txn && *txn == "schema") {
        log.kind = "schema";
        const std::string body = schemaReply(options);
        log.replyBytes = body.size();
        // The schema reply takes the HTTP-level fault only when faultSchema is set.
        reply = served(body, options, options.faultSchema);
        if (options.faultSchema)
            log.fault = options.fault;
    } else if (request) {
        log.kind = "transaction";
        // The count runs only while a range is set, and transactions outside faultFirst to
        // faultLast go sound: with 2 to 3, the first and fourth get no fault.
        if (options.faultFirst != 0) {
            const std::lock_guard lock(m_mutex);
            ++m_transactions;
            if (m_transactions < options.faultFirst || m_transactions > options.faultLast) {
                options.fault = Fault::None;
                options.packageFault = WX2Fault::None;
            }
        }
        log.requestBytes = request->size();
        std::shared_ptr<Reply::Producer> produced;
        const std::string body = transaction(*request, options, log, refusal, produced);
        if (refusal.empty()) {
            // A streamed reply's size is the producer's total, since its body string is empty.
            log.replyBytes = produced ? produced->size : body.size();
            reply = served(body, options, true);
            reply.producer = std::move(produced);
            log.fault = options.fault;
            // Records of a reply the client cannot take were not delivered (the replies that
            // Fault::EmptyRecords empties log none).
            if (options.fault != Fault::None && options.fault != Fault::Slow &&
                options.fault != Fault::EmptyRecords)
                log.records.clear();
        }
    } else {
        refusal = "no transaction";
    }
    if (!refusal.empty()) {
        log.kind = "refused";
        log.records.clear();
        // A refused request is logged without records and answered with status 400 and the refusal
        // text.
        reply.status = 400;
        reply.body = refusal;
        reply.contentType = "text/plain";
    }
    const std::lock_guard lock(m_mutex);
    m_bytesIn += target.size();
    // Counts what leaves: the producer's total, or the body up to truncateAfter when Truncated
    // cuts it.
    m_bytesOut += reply.producer ? reply.producer->size
                                 : std::min(reply.body.size(),
                                            reply.truncateAfter.value_or(reply.body.size()));
    m_exchanges.push_back(std::move(log));
    return reply;
}

std::string TestServer::schemaReply(const ServerOptions& options) {
    std::vector<Message> messages;
    // With faultSchema and the error-message fault, the schema is a single error message for id 0.
    if (options.faultSchema && options.fault == Fault::ErrorMessage) {
        messages.push_back(errorMessage(0, options.errorCode));
        const Bytes stream = frameStream(messages);
        return std::string(stream.begin(), stream.end());
    }
    // The version message comes first, under id 0, then each served image's packets under its own
    // id.
    Message version{kVersionReplyType, 0, testenc::ContainerWriter(options.version).bytes()};
    messages.push_back(std::move(version));
    for (const auto& served : m_served)
        for (const Bytes& packet : served->schemaPackets())
            messages.push_back({kPacketReplyType, served->id(), packet});
    for (std::size_t i = 0; i < m_embedded.size(); ++i) {
        const WX2ServedImage& image = m_embedded[i];
        Bytes package = WX2TestServer::schemaPackage(image);
        if (options.faultSchema)
            package = faultyWX2Package(options.packageFault, std::move(package), image.bands);
        // The bomb replaces the foreign header's whole body, flag byte included.
        const bool bombed = options.faultSchema && options.fault == Fault::ZlibBomb;
        // Embedded image i takes id N + i + 1 after the N served images.
        messages.push_back({kForeignHeaderType, std::uint32_t(m_served.size() + i + 1),
                            bombed ? deflatedBomb(options.bombBytes)
                                   : flaggedPayload(package, options.compressForeign)});
    }
    const Bytes stream = frameStream(messages);
    return std::string(stream.begin(), stream.end());
}

// Whether Fault::EmptyRecords empties a reply of this type: every foreign reply, each data reply
// after the first one counted, and never an MSE reply.
bool TestServer::emptiesReply(std::uint8_t type) {
    // A WX2 reply package carries its index, the block headers, beside the code blocks.
    if (type == kForeignRequestType)
        return true;
    if (type != kDataRequestType)
        return false;
    const std::lock_guard lock(m_mutex);
    // The count lasts as long as the server, across all its transactions.
    return ++m_dataReplies > 1;
}

std::string TestServer::transaction(const Bytes& request, const ServerOptions& options,
                                    Exchange& log, std::string& refusal,
                                    std::shared_ptr<Reply::Producer>& produced) {
    std::string error;
    // A stream that does not parse refuses the whole transaction, and the parser's error becomes
    // the 400 body.
    const std::optional<std::vector<Message>> requests = parseStream(request, error);
    if (!requests) {
        refusal = error;
        return {};
    }
    std::vector<Message> replies;
    std::vector<std::shared_ptr<PayloadPieces>> records;
    for (const Message& message : *requests) {
        // One slot per request, null unless planeReply streams the records, so records[i] stays
        // paired with replies[i].
        records.emplace_back();
        // Every request gets an error, whatever its type or id.
        if (options.fault == Fault::ErrorMessage) {
            replies.push_back(errorMessage(message.id, options.errorCode));
            continue;
        }
        // The replies that Fault::EmptyRecords spares are sound ones.
        ServerOptions messageOptions = options;
        if (options.fault == Fault::EmptyRecords && !emptiesReply(message.type))
            messageOptions.fault = Fault::None;
        Message reply = message.type == kForeignRequestType
                            ? foreignReply(message, messageOptions, log)
                            : planeReply(message, messageOptions, log, records.back());
        // e.g. a reply to id 1 goes out under id 2; error replies keep their id and type.
        if (reply.type != kErrorType && options.fault == Fault::WrongId)
            reply.id = message.id + 1;
        // A sound reply's type is the request's plus one, so this gives back the request's own
        // type.
        if (reply.type != kErrorType && options.fault == Fault::WrongType)
            reply.type = message.type;
        replies.push_back(std::move(reply));
    }
    // A producer arises only when a message's fault is None, that is under no fault or under
    // EmptyRecords; served() edits the body under neither, so its edits always see a framed
    // stream.
    if (std::any_of(records.begin(), records.end(), [](const auto& r) { return r != nullptr; })) {
        produced = producedStream(replies, records);
        return {};
    }
    const Bytes stream = frameStream(replies);
    return std::string(stream.begin(), stream.end());
}

Message TestServer::planeReply(const Message& request, const ServerOptions& options, Exchange& log,
                               std::shared_ptr<PayloadPieces>& lazyPayload) {
    // An unknown id is answered before the request type is checked.
    const ServedImage* served = image(request.id);
    const bool mse = request.type == kMSERequestType;
    if (!served)
        return errorMessage(request.id, kUnknownImageCode);
    if (!mse && request.type != kDataRequestType)
        return errorMessage(request.id, kUnknownRequestCode);
    std::string error;
    const std::optional<RequestRuns> runs = parseRequestRuns(request.body, error);
    // MSE replies carry record headers alone unless mseWithData is set; data replies carry headers
    // and data.
    const RecordContent content =
        mse && !options.mseWithData ? RecordContent::Headers : RecordContent::HeadersAndData;
    std::vector<SentRecord> sent;
    // A sound reply starts before its records are all made: a reply of the whole image takes
    // seconds to make on a loaded machine, and a client that heard nothing for that long would
    // give up on it.
    if (runs && options.fault == Fault::None) {
        std::shared_ptr<ReplyRecordPieces> records = ReplyRecordPieces::plan(
            *served, *runs, content, sent, error, options.replyCap, options.recordPause);
        // plan gives none for runs it cannot serve, answered with the unreadable-request code.
        if (!records)
            return errorMessage(request.id, kUnreadableRequestCode);
        log.records.insert(log.records.end(), sent.begin(), sent.end());
        Message reply{std::uint8_t(request.type + 1), request.id, {}};
        if (mse && options.compressMSEReplies) {
            // With compression the body holds just the flag byte; the deflated records follow as
            // pieces made while sending.
            reply.body = {kDeflated};
            lazyPayload = DeflatedPieces::make(std::move(records), options.deflateAhead);
        } else {
            if (mse)
                reply.body = {0};
            lazyPayload = std::move(records);
        }
        return reply;
    }
    const std::optional<Bytes> records =
        runs ? replyRecords(*served, *runs, content, sent, error, options.replyCap) : std::nullopt;
    if (!records)
        return errorMessage(request.id, kUnreadableRequestCode);
    Message reply{std::uint8_t(request.type + 1), request.id, {}};
    Bytes payload = *records;
    if (options.fault == Fault::TrailingGarbage) {
        payload.insert(payload.end(), kTrailingGarbageBytes, 0);
    } else if (options.fault == Fault::ZeroPayload) {
        payload.assign(payload.size(), 0);
    } else if (options.fault == Fault::EmptyRecords) {
        // A record a descriptor, each saying "nothing coded".
        payload.assign(sent.size(), 0);
        // Records answered as not coded were not delivered, so none are logged.
        sent.clear();
    }
    if (options.fault == Fault::ZlibBomb) {
        if (mse) {
            // An MSE bomb is a flagged deflated stream; a data reply has no flag byte, so its bomb
            // is bombBytes plain zeros, and no records are logged.
            reply.body = deflatedBomb(options.bombBytes);
        } else {
            reply.body.assign(options.bombBytes, 0);
        }
        sent.clear();
    } else if (mse) {
        // A faulted MSE reply still follows compressMSEReplies.
        reply.body = flaggedPayload(payload, options.compressMSEReplies);
    } else {
        reply.body = std::move(payload);
    }
    log.records.insert(log.records.end(), sent.begin(), sent.end());
    return reply;
}

Message TestServer::foreignReply(const Message& request, const ServerOptions& options,
                                 Exchange& log) {
    const WX2ServedImage* embedded = embeddedImage(request.id);
    if (!embedded)
        return errorMessage(request.id, kUnknownImageCode);
    ForeignExchange foreign{request.id, {}};
    foreign.package.kind = "transaction";
    std::string refusal;
    const std::optional<Bytes> package = payloadOf(request.body);
    const WX2Fault packageFault =
        options.fault == Fault::EmptyRecords ? WX2Fault::EmptyCodeBlocks : options.packageFault;
    const std::optional<Bytes> replyPackage =
        package ? WX2TestServer::transactionPackage(*embedded, *package, packageFault,
                                                    foreign.package, refusal)
                : std::nullopt;
    // The exchange is logged even when refused, marked "refused".
    if (!replyPackage)
        foreign.package.kind = "refused";
    log.foreign.push_back(foreign);
    // A bad flag byte, a damaged or oversized zlib stream, or a package the WX2 server refuses all
    // get the unreadable-request code.
    if (!replyPackage)
        return errorMessage(request.id, kUnreadableRequestCode);
    if (options.fault == Fault::ZlibBomb)
        return {kForeignReplyType, request.id, deflatedBomb(options.bombBytes)};
    return {kForeignReplyType, request.id, flaggedPayload(*replyPackage, options.compressForeign)};
}

Reply TestServer::served(std::string body, const ServerOptions& options, bool faulty) {
    Reply reply;
    // With faulty false no fault touches the reply, though latency and the bit-rate cap still
    // apply.
    const Fault fault = faulty ? options.fault : Fault::None;
    switch (fault) {
    case Fault::NotFound:
        reply.status = 404;
        body = "not found";
        break;
    case Fault::ServerError:
        reply.status = 500;
        body = "server error";
        break;
    case Fault::Truncated:
        // Half the body, rounded down: a 1-byte body sends nothing.
        reply.truncateAfter = body.size() / 2;
        break;
    case Fault::Slow:
        reply.chunkBytes = kSlowPieceBytes;
        reply.chunkDelay = options.slowPause;
        break;
    case Fault::Stalled:
        reply.stallAfter = body.size() / 2;
        break;
    case Fault::WrongMagic:
        // Overwrites the fourth byte of the stream head.
        body[3] = 'y';
        break;
    case Fault::OversizedStreamLength:
        // The stream length at offset 4 becomes the real length (the body less its 8-byte head)
        // plus 4096.
        patchBigEndian32(body, 4, std::uint32_t(body.size() - 8 + kOversize));
        break;
    case Fault::OversizedMessageLength:
        // The first message's length field follows its version, flags and type bytes.
        if (body.size() >= 15)
            patchBigEndian32(body, 11, kOversizedMessageLength);
        break;
    case Fault::EmptyReply: {
        // A stream head with no messages.
        const Bytes empty = frameStream({});
        body.assign(empty.begin(), empty.end());
        break;
    }
    default:
        break;
    }
    reply.body = std::move(body);
    reply.latency = options.latency;
    // Slow's own pieces take precedence over the cap.
    if (options.bitsPerSecond != 0 && reply.chunkBytes == 0) {
        // The cap's bytes of each pause, at least one.
        reply.chunkBytes = std::max<std::size_t>(
            1, std::size_t(options.bitsPerSecond / 8 * std::uint64_t(kCapPause.count()) / 1000));
        reply.chunkDelay = kCapPause;
    }
    return reply;
}

Bytes TestServer::bomb(std::uint64_t size) {
    const std::lock_guard lock(m_mutex);
    // The bomb is made once for each size and kept; a change of bombBytes remakes it, and each
    // caller gets its own copy.
    if (m_bomb.empty() || m_bombSize != size) {
        m_bomb = zlibBomb(size);
        m_bombSize = size;
    }
    return m_bomb;
}

Bytes TestServer::deflatedBomb(std::uint64_t size) {
    // The deflated flag in front makes clients inflate it.
    Bytes body = {kDeflated};
    const Bytes deflated = bomb(size);
    body.insert(body.end(), deflated.begin(), deflated.end());
    return body;
}

} // namespace Parvix::testserver
