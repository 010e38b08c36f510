#pragma once

#include "testserver/WireBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The body of an MSE or data request as the server reads it: the magic "prc" 0x01, the ordering
// kind, the byte count N of the runs and N bytes of runs (varints with the requested flag).
namespace Parvix::testserver {

struct Run {
    std::uint64_t count = 0;
    bool requested = false;
    friend bool operator==(const Run&, const Run&) = default;
};

struct RequestRuns {
    std::uint8_t kind = 0;
    std::vector<Run> runs;
};

// The runs of a body, or the reason it cannot be read (in `error`).
std::optional<RequestRuns> parseRequestRuns(const Bytes& body, std::string& error);

} // namespace Parvix::testserver
