#pragma once

#include <chrono>
#include <functional>

namespace Parvix {

// Whether an exchange with a server that failed with `status` may come right when it is made
// again: a connection cut or reset on the way; a reply that the HTTP layer or its reader found
// malformed, short, or answering another request; a server's passing trouble (HTTP 5xx, 408
// Request Timeout, 429 Too Many Requests). Nothing else is: a refusal that the same request meets
// again (401 and 403 would only send the same credentials again, and many servers lock an account
// after a few failed logins; 404 and the other 4xx; the image server's error message), a server
// that stopped answering (the HTTP layer's time-outs: another try would wait as long again), a
// download ended on purpose (the user's time limit, a cancellation), or a failure of this side.
[[nodiscard]] bool worthAnotherTry(int status);

// How the exchanges of one download are tried.
struct ExchangeTries {
    // Tries in all, the first included.
    int attempts = 1;
    // The whole sequence, from the first try's start to the last one's end; 0 for none.
    std::chrono::steady_clock::duration timeLimit{0};
    // The pause before the second try; it doubles before each later one.
    std::chrono::steady_clock::duration backOff{std::chrono::milliseconds(250)};
};

// Runs `exchange` until it answers 0, or its failure is not worthAnotherTry, or its tries are
// spent. Every download it makes, however many, ends within the time limit counted from this
// call (and within the calling thread's own limits): past it the download ends with the HTTP
// layer's time-limit error. A try that failed is made again after the back-off, but never when
// the back-off would end past the time limit. 0 once a try succeeded; else the first try's
// failure, which is the cause of what came after it.
[[nodiscard]] int runExchangeTries(const ExchangeTries& tries,
                                   const std::function<int()>& exchange);

} // namespace Parvix
