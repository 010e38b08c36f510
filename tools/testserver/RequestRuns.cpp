/*
 * Parses a request body into its ordering kind and its runs, failing with a named error at the
 * magic, the length or a run.
 */
#include "testserver/RequestRuns.h"

namespace Parvix::testserver {

std::optional<RequestRuns> parseRequestRuns(const Bytes& body, std::string& error) {
    ByteReader reader(body);
    const std::optional<Bytes> magic = reader.take(4);
    if (!magic || *magic != Bytes{'p', 'r', 'c', 0x01}) {
        error = "request body magic";
        return std::nullopt;
    }
    const std::optional<std::uint64_t> kind = reader.bigEndian(1);
    const std::optional<std::uint64_t> length = reader.varint(0);
    // A length past the bytes left fails; any bytes after the runs are never read.
    if (!kind || !length || *length > reader.left()) {
        error = "request body length";
        return std::nullopt;
    }
    RequestRuns out;
    out.kind = std::uint8_t(*kind);
    const std::optional<Bytes> runBytes = reader.take(*length);
    ByteReader runs(*runBytes);
    while (runs.left() > 0) {
        std::uint8_t first = 0;
        // The top bit of a run's first byte marks the run as requested.
        const std::optional<std::uint64_t> count = runs.varint(1, &first);
        if (!count) {
            error = "request run";
            return std::nullopt;
        }
        out.runs.push_back({*count, (first & 0x80) != 0});
    }
    return out;
}

} // namespace Parvix::testserver
