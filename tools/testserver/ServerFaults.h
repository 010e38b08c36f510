#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What the server does wrong, on purpose, when told to.
namespace Parvix::testserver {

enum class Fault {
    None,
    NotFound,               // HTTP 404
    ServerError,            // HTTP 500
    Truncated,              // half the body, then the connection closes
    Slow,                   // the body in small pieces with a pause before each
    Stalled,                // half the body, then nothing until the server stops
    WrongMagic,             // "cwvy" in place of the stream magic
    OversizedStreamLength,  // a stream length beyond the body's bytes
    OversizedMessageLength, // a first message whose length passes the stream's end
    ZlibBomb,               // MSE and foreign replies (and with faultSchema the schema's
                            // foreign headers) inflate far beyond any sane payload; data
                            // replies, which carry no flag byte, are that many zero bytes
    WrongId,                // replies (foreign ones too) to another image id
    WrongType,              // replies of the request's own type (a foreign request gets a 12)
    ErrorMessage,           // an error message (type 1) for each request
    EmptyReply,             // an empty message stream
    TrailingGarbage,        // zero bytes after the last record of each MSE and data reply
    ZeroPayload,            // each MSE and data reply's records turned to zero bytes
    EmptyRecords,           // after the server's first data reply, each data reply answers
                            // every record asked for as not coded (flag byte 0), and each
                            // foreign reply sends the code blocks asked for without bytes; MSE
                            // replies and the block headers that foreign replies carry beside
                            // the code blocks stay sound, so the client's index says those
                            // records hold data
};

// The fault's option name ("404", "truncated", "zlib-bomb", ...), and back.
std::string_view faultName(Fault fault);
std::optional<Fault> faultNamed(std::string_view name);

// A fault as a command line names it, and the transactions it hits: "NAME" and "NAME@txn" every
// one, "NAME@txnN" the Nth alone (from 1), "NAME@txnN-M" the Nth to the Mth.
struct FaultText {
    std::string_view name;
    std::uint64_t first = 0; // 0 to 0: every one
    std::uint64_t last = 0;
};

// None for a text of another form.
std::optional<FaultText> parseFaultText(std::string_view text);

} // namespace Parvix::testserver
