#pragma once

#include "support/fixtures/LoopbackHttpServer.h"
#include "testenc/ImageContainer.h"
#include "testserver/MessageFraming.h"
#include "testserver/PayloadPieces.h"
#include "testserver/ReplyRecords.h"
#include "testserver/ServedImage.h"
#include "testserver/ServerFaults.h"
#include "testserver/WX2TestServer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A WX3/WX4 image server for tests: it answers the schema request ("txn=schema") with the
// container's version record and each image's header, metadata and security packets, and each
// transaction (the request stream as hexadecimal in "txn") with one reply per request: MSE
// requests (6) with headers (7), data requests (8) with records (9). Embedded WX2 images follow
// the others: the schema reply carries each one's schema package in a foreign header message
// (11), and a foreign request (12) with its id is answered by a foreign reply (13) carrying the
// Wvxlet reply package to the request package inside. It logs every exchange and the records
// and packages it sent, counts bytes, and can cap bandwidth, add latency and serve faults.
namespace Parvix::testserver {

struct ServerOptions {
    std::array<std::uint8_t, 4> version = testenc::kWX3Version;
    Fault fault = Fault::None;
    // Whether the HTTP and framing faults hit the schema request too (else transactions only);
    // with Fault::ErrorMessage the schema is answered by an error message alone.
    bool faultSchema = false;
    // The transactions the fault and the package fault hit, counted from 1 in the order they
    // come: the first to the last (0 to 0: every one). A client that tries an exchange again
    // past them meets a sound server.
    std::uint64_t faultFirst = 0;
    std::uint64_t faultLast = 0;
    std::uint32_t errorCode = 17; // of Fault::ErrorMessage
    bool compressMSEReplies = true;
    // MSE replies carry each plane's data with its header, as a data reply does: what a reply
    // holds is the server's choice.
    bool mseWithData = false;
    // Whether the packages of foreign header messages and foreign replies are deflated.
    bool compressForeign = true;
    // A fault inside each foreign reply's package (and the schema packages with faultSchema).
    WX2Fault packageFault = WX2Fault::None;
    std::uint64_t bitsPerSecond = 0; // 0: no cap
    std::chrono::milliseconds latency{0};
    std::chrono::milliseconds slowPause{20};
    std::uint64_t bombBytes = std::uint64_t(512) << 20;
    // Bytes of records after which a data reply sends the rest header-only (0: no cap).
    std::uint64_t replyCap = 0;
    // The time each piece of a reply's records takes to make, as on a loaded server.
    std::chrono::milliseconds recordPause{0};
    // How long a deflated MSE reply deflates its records before it starts: the rest go stored
    // (see DeflatedPieces), so that a client hears from a slow server before it gives up.
    std::chrono::milliseconds deflateAhead{250};
};

// One foreign request of a transaction, answered for the embedded WX2 image `id`.
struct ForeignExchange {
    std::uint32_t id = 0;
    WX2Exchange package; // kind "transaction", or "refused" when answered by an error message
};

struct Exchange {
    std::string target;
    std::string kind;               // "schema", "transaction" or "refused"
    std::uint64_t requestBytes = 0; // of the request stream
    std::uint64_t replyBytes = 0;   // of the body served (before any fault cut it)
    Fault fault = Fault::None;
    // The records delivered: none when a fault kept the client from taking the reply.
    std::vector<SentRecord> records;
    std::vector<ForeignExchange> foreign;
};

class TestServer {
public:
    // Images get the ids 1, 2, ..., as in the container file.
    TestServer(std::vector<testenc::ContainerImage> images, ServerOptions options);
    // With WX2 images embedded after the others (ids n + 1, n + 2, ... after n images).
    TestServer(std::vector<testenc::ContainerImage> images, std::vector<WX2ServedImage> embedded,
               ServerOptions options);

    // The container file of the served images.
    Bytes containerFile() const;

    // The reply to a GET of `target` (path and query), as the HTTP server sends it, with the
    // whole body made.
    fixtures::LoopbackHttpServer::Reply answer(const std::string& target);
    // Serves `path` of `http` from now on; this object must outlive the HTTP server's use of it.
    void attach(fixtures::LoopbackHttpServer& http, const std::string& path);

    void setOptions(const ServerOptions& options);
    std::vector<Exchange> exchanges() const;
    std::uint64_t bytesIn() const;
    std::uint64_t bytesOut() const;

private:
    // answer's reply, whose replies' payloads may still be to make while it is sent.
    fixtures::LoopbackHttpServer::Reply streamedAnswer(const std::string& target);
    std::string schemaReply(const ServerOptions& options);
    // The reply stream, or an HTTP refusal in `refusal`. A stream whose replies are made while
    // it is sent comes in `produced` instead.
    // Whether Fault::EmptyRecords empties the reply to a request of this type, counting it.
    bool emptiesReply(std::uint8_t type);
    std::string
    transaction(const Bytes& request, const ServerOptions& options, Exchange& log,
                std::string& refusal,
                std::shared_ptr<fixtures::LoopbackHttpServer::Reply::Producer>& produced);
    fixtures::LoopbackHttpServer::Reply served(std::string body, const ServerOptions& options,
                                               bool faulty);
    // The reply to a request of type 6 or 8, or an error message. A reply of a server without
    // faults leaves its payload to `lazyPayload`, to be made while the reply is sent.
    Message planeReply(const Message& request, const ServerOptions& options, Exchange& log,
                       std::shared_ptr<PayloadPieces>& lazyPayload);
    // The reply to a foreign request (12), or an error message.
    Message foreignReply(const Message& request, const ServerOptions& options, Exchange& log);
    Bytes bomb(std::uint64_t size);
    // A flagged body: the deflate flag, then zeros deflated that inflate to `size` bytes.
    Bytes deflatedBomb(std::uint64_t size);
    const ServedImage* image(std::uint32_t id) const;
    const WX2ServedImage* embeddedImage(std::uint32_t id) const;

    std::vector<testenc::ContainerImage> m_images;
    std::vector<WX2ServedImage> m_embedded;
    std::vector<std::unique_ptr<ServedImage>> m_served;

    mutable std::mutex m_mutex;
    ServerOptions m_options;
    std::vector<Exchange> m_exchanges;
    std::uint64_t m_bytesIn = 0;
    std::uint64_t m_bytesOut = 0;
    // Transactions come in so far, for ServerOptions::faultFirst and faultLast.
    std::uint64_t m_transactions = 0;
    // Data requests answered so far, for Fault::EmptyRecords.
    std::uint64_t m_dataReplies = 0;
    Bytes m_bomb;
    std::uint64_t m_bombSize = 0;
};

} // namespace Parvix::testserver
