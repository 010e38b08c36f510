#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

// The page that answers a jpip: or wvxlet: URL: it embeds the control with the URL as its "src"
// parameter, and names the URL in its title. The URL is escaped in both places, so that no URL
// can write markup into the page; without any of & < > " ' in it the page is 2n + 180 bytes (n
// counting the URL's UTF-8 bytes and its terminating zero), that terminating zero included.
std::vector<std::uint8_t> makeProtocolPage(std::string_view urlUtf8);

// The "src" parameter of such a page, unescaped: a host that plays the browser reads the URL
// back with it. Nothing when the page has no such parameter.
std::optional<std::string> protocolPageSource(std::string_view page);

} // namespace Parvix
