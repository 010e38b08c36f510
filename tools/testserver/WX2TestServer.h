#pragma once

#include "support/fixtures/LoopbackHttpServer.h"
#include "testenc/wx2/WX2FileWriter.h"
#include "testserver/WX2Wire.h"
#include "testserver/WireBytes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A Wvxlet image server for tests: WX2 images encoded by the test writer, each named by the
// "img" of a request. It answers "txn=schema" with the image's schema package (header,
// properties, metadata and subband grids) and each transaction (a request package as
// hexadecimal in "txn") with the block headers and code blocks it names. A locked image's code
// blocks are enciphered here with libcrypto; its tables are sent as the file holds them
// (enciphered by the writer). It logs every exchange and can serve faults.
namespace Parvix::testserver {

struct WX2ServedImage {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bands = 0;
    std::uint32_t levels = 0;
    std::uint32_t codeBlockWidth = 0;
    std::uint32_t codeBlockHeight = 0;
    Bytes file;
    testenc::WX2FileLayout layout;
    std::vector<WX2MetadataItem> metadata;
    // The image key of a locked image (the writer's tableKey), empty for an open one.
    Bytes imageKey;
    // Another image of the same size and options, whose code blocks
    // WX2Fault::OtherImageCodeBlocks sends; none sends the image's own.
    std::shared_ptr<const WX2ServedImage> other;
};

// `picture` encoded with `options` (regular blocks only), served as `name`.
WX2ServedImage wx2ServedImage(std::string name, const testenc::WX2Picture& picture,
                              const testenc::WX2EncodeOptions& options,
                              std::vector<WX2MetadataItem> metadata = {});

enum class WX2Fault {
    None,
    NotFound,             // HTTP 404
    Truncated,            // half the body, then the connection closes
    BadSignature,         // "xvxlet" in the header
    MissingMark,          // the first section after the header lacks its FF
    UnknownType,          // a section of type 12 after the header
    ShortSection,         // the package ends inside its first section
    LengthPastEnd,        // a code block whose byte count passes the package's end
    HugePairRange,        // a blocks-needed run from 0 to 2^32 - 1
    IndexOutsideSchema,   // only sections about subbands, blocks and code blocks the image lacks
    EmptyReply,           // a header and a trailer
    EmptyCodeBlocks,      // every code block asked for without bytes in any band, the block
                          // headers as the image has them
    OtherImageCodeBlocks, // every code block asked for as the image's `other` has it, the
                          // block headers as the image has them
    GarbledCodeBlocks,    // every code block asked for with the bytes after its FF A3 (and the
                          // two after it) turned into FF 00 pairs: all one bits, a code no
                          // table defines; the block headers as the image has them
};

// The package fault of an option name ("empty", "bad-signature", ...); none for an unknown name
// or a fault of the carrier.
std::optional<WX2Fault> wx2FaultNamed(std::string_view name);

// `package` (a package header and what follows) with the package fault `fault` in it; the HTTP
// faults (404, truncated) leave it as it is, as they are the carrier's.
Bytes faultyWX2Package(WX2Fault fault, Bytes package, std::uint32_t bands);

struct WX2Exchange {
    std::string target;
    std::string kind; // "schema", "transaction" or "refused"
    std::uint64_t requestBytes = 0;
    std::uint64_t replyBytes = 0;
    WX2Fault fault = WX2Fault::None;
    // Block headers and code blocks sent (before any fault).
    std::uint64_t headersSent = 0;
    std::uint64_t codeBlocksSent = 0;
};

class WX2TestServer {
public:
    explicit WX2TestServer(std::vector<WX2ServedImage> images);

    fixtures::LoopbackHttpServer::Reply answer(const std::string& target);
    // Serves `path` of `http` from now on; this object must outlive the HTTP server's use of it.
    void attach(fixtures::LoopbackHttpServer& http, const std::string& path);

    // Faults hit transactions, and the schema too when `schemaToo`.
    void setFault(WX2Fault fault, bool schemaToo = false);
    std::vector<WX2Exchange> exchanges() const;

    static Bytes schemaPackage(const WX2ServedImage& image);
    // The reply package to the request package `request`, with `fault` in it (the package faults
    // only: the HTTP ones are the carrier's); none, with the reason in `refusal`, when the
    // request cannot be read or names what the image does not have. Counts what it sends in
    // `log`.
    static std::optional<Bytes> transactionPackage(const WX2ServedImage& image,
                                                   const Bytes& request, WX2Fault fault,
                                                   WX2Exchange& log, std::string& refusal);

private:
    const WX2ServedImage* image(const std::string& target) const;
    // None when the request names what the image does not have.
    static std::optional<Bytes> replyPackage(const WX2ServedImage& image,
                                             const std::vector<WX2Need>& needs, WX2Fault fault,
                                             WX2Exchange& log);

    std::vector<WX2ServedImage> m_images;
    mutable std::mutex m_mutex;
    WX2Fault m_fault = WX2Fault::None;
    bool m_faultSchema = false;
    std::vector<WX2Exchange> m_exchanges;
};

} // namespace Parvix::testserver
