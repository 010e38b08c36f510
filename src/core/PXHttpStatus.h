#pragma once

// The status of a complete reply whose HTTP status is not a success, as the system's HTTP
// facility numbers it: 0x80190000 plus the HTTP status (0x80190194 for 404).
namespace Parvix::Status {

constexpr int fromHttpStatus(long status) {
    return static_cast<int>(0x80190000u | (static_cast<unsigned>(status) & 0xFFFFu));
}

// The HTTP status that a status of fromHttpStatus carries; 0 for any other status.
constexpr long httpStatusOf(int status) {
    return static_cast<unsigned>(status) >> 16 == 0x8019u ? long(status & 0xFFFF) : 0;
}

} // namespace Parvix::Status
