/*
 * Maps each Fault to the name a command line gives it and back, and splits a fault text into that
 * name and an optional transaction range. Both lookups scan one table from the start, so a fault
 * and its name round-trip.
 */
#include "testserver/ServerFaults.h"

#include <array>
#include <charconv>
#include <utility>

namespace Parvix::testserver {

namespace {

// One entry for each of the 17 Fault values; a value left out here would print as "none" and could
// not be named.
constexpr std::array<std::pair<Fault, std::string_view>, 17> kNames = {{
    {Fault::None, "none"},
    {Fault::NotFound, "404"},
    {Fault::ServerError, "500"},
    {Fault::Truncated, "truncated"},
    {Fault::Slow, "slow"},
    {Fault::Stalled, "stalled"},
    {Fault::WrongMagic, "wrong-magic"},
    {Fault::OversizedStreamLength, "oversized-stream"},
    {Fault::OversizedMessageLength, "oversized-message"},
    {Fault::ZlibBomb, "zlib-bomb"},
    {Fault::WrongId, "wrong-id"},
    {Fault::WrongType, "wrong-type"},
    {Fault::ErrorMessage, "error-message"},
    {Fault::EmptyReply, "empty"},
    {Fault::TrailingGarbage, "trailing-garbage"},
    {Fault::ZeroPayload, "zero-payload"},
    {Fault::EmptyRecords, "empty-records"},
}};

} // namespace

std::string_view faultName(Fault fault) {
    for (const auto& [f, name] : kNames)
        if (f == fault)
            return name;
    // Reached only for a value outside the table.
    return "none";
}

// Matching is exact and case-sensitive: "Slow" or " slow" give none.
std::optional<Fault> faultNamed(std::string_view name) {
    for (const auto& [f, n] : kNames)
        if (n == name)
            return f;
    return std::nullopt;
}

namespace {

// A transaction's number, from 1.
std::optional<std::uint64_t> transactionNumber(std::string_view text) {
    std::uint64_t number = 0;
    const char* end = text.data() + text.size();
    // from_chars refuses a sign, a space and values past 64 bits; a stop before the end, as in
    // "3x", also fails, and 0 is refused since numbering starts at 1.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end || number == 0)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<FaultText> parseFaultText(std::string_view text) {
    constexpr std::string_view kTransactions = "@txn";
    const std::size_t at = text.find('@');
    // The name is a view into text, so text must outlive the result; it is not checked against the
    // fault table here.
    FaultText parsed{text.substr(0, at), 0, 0};
    if (at == std::string_view::npos)
        return parsed;
    const std::string_view where = text.substr(at);
    // e.g. "slow@foo" gives none, while "slow@txn" hits every transaction.
    if (where.substr(0, kTransactions.size()) != kTransactions)
        return std::nullopt;
    const std::string_view range = where.substr(kTransactions.size());
    if (range.empty())
        return parsed;
    const std::size_t dash = range.find('-');
    const std::optional<std::uint64_t> first = transactionNumber(range.substr(0, dash));
    // Without a dash the range is one transaction: "slow@txn3" gives 3 to 3 and "slow@txn2-5"
    // gives 2 to 5, while "slow@txn5-2", "slow@txn-3" and "slow@txn0" give none.
    const std::optional<std::uint64_t> last =
        dash == std::string_view::npos ? first : transactionNumber(range.substr(dash + 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    parsed.first = *first;
    parsed.last = *last;
    return parsed;
}

} // namespace Parvix::testserver
