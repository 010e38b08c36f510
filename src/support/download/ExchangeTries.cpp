#include "support/download/ExchangeTries.h"

#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "platform/http/ThreadFetchLimits.h"
#include "platform/http/WinInetErrors.h"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

namespace Parvix {

namespace {

// The HTTP layer's failures of a reply on its way: the connection cut off or reset, or a reply
// that is not HTTP.
constexpr std::array kPassingTransportErrors{
    platform::wininet::ConnectionAborted,
    platform::wininet::ConnectionReset,
    platform::wininet::InvalidServerResponse,
};

// What the image server's replies are read as when they are malformed or cut short, or answer
// another request than the one sent: a garbled or lost reply, where the server itself may well
// answer the next one right.
constexpr std::array kMalformedReplies{
    Status::WX3MalformedReply,          // a message stream or record ends early, or claims more
    Status::WX3InfoHeaderFlags,         // no message stream's magic, or unknown header flags
    Status::WX3NotFound,                // a reply of another type or id than the request's
    Status::WvxletForeignReplyMismatch, // an embedded image's answer that is not its reply
    Status::WvxletPackageUnreadable,    // a Wvxlet package cut short or malformed
    Status::WvxletBadSignature,
    Status::WvxletNoSectionMark,
    Status::WvxletBadSectionType,
    Status::WX2ShortRead, // WX2 data of a package that ends early
};

bool passingHttpStatus(long http) {
    return http >= 500 || http == 408 || http == 429;
}

} // namespace

bool worthAnotherTry(int status) {
    if (const long http = Status::httpStatusOf(status); http != 0)
        return passingHttpStatus(http);
    for (const int error : kPassingTransportErrors)
        if (status == Status::fromWin32Error(error))
            return true;
    return std::find(kMalformedReplies.begin(), kMalformedReplies.end(), status) !=
           kMalformedReplies.end();
}

int runExchangeTries(const ExchangeTries& tries, const std::function<int()>& exchange) {
    platform::http::ThreadFetchLimits limits = platform::http::currentLimitsWithin(tries.timeLimit);
    const auto deadline = limits.deadline;
    const platform::http::ThreadFetchScope scope(std::move(limits));
    const int first = exchange();
    auto backOff = tries.backOff;
    for (int attempt = 1, status = first; attempt < tries.attempts && status != Status::Ok;
         ++attempt, backOff *= 2) {
        if (!worthAnotherTry(status))
            break;
        // A try that could not begin before the limit is not made: it would only be told as the
        // limit's failure in place of the real one.
        if (deadline && std::chrono::steady_clock::now() + backOff >= *deadline)
            break;
        std::this_thread::sleep_for(backOff);
        // Cancelled meanwhile.
        if (platform::http::threadFetchLimitError() != 0)
            break;
        status = exchange();
        if (status == Status::Ok)
            return Status::Ok;
    }
    return first;
}

} // namespace Parvix
