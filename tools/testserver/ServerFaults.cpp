#include "testserver/ServerFaults.h"

#include <array>
#include <charconv>
#include <utility>

namespace Parvix::testserver {

namespace {

constexpr std::array<std::pair<Fault, std::string_view>, 16> kNames = {{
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
}};

} // namespace

std::string_view faultName(Fault fault) {
    for (const auto& [f, name] : kNames)
        if (f == fault)
            return name;
    return "none";
}

std::optional<Fault> faultNamed(std::string_view name) {
    for (const auto& [f, n] : kNames)
        if (n == name)
            return f;
    return std::nullopt;
}

std::optional<FaultText> parseFaultText(std::string_view text) {
    constexpr std::string_view kTransactions = "@txn";
    const std::size_t at = text.find('@');
    FaultText parsed{text.substr(0, at), 0};
    if (at == std::string_view::npos)
        return parsed;
    const std::string_view where = text.substr(at);
    if (where.substr(0, kTransactions.size()) != kTransactions)
        return std::nullopt;
    const std::string_view number = where.substr(kTransactions.size());
    if (number.empty())
        return parsed;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, parsed.transaction);
    if (error != std::errc() || stop != end || parsed.transaction == 0)
        return std::nullopt;
    return parsed;
}

} // namespace Parvix::testserver
