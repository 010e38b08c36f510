#include "testserver/ServerFaults.h"

#include <array>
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

} // namespace Parvix::testserver
