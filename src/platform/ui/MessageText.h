#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Parvix::platform::ui {

// The most characters of a word (a run without a blank: a URL, a path) that a message shows, and
// of the whole message.
inline constexpr std::size_t MessageWordCharacters = 160;
inline constexpr std::size_t MessageCharacters = 2000;

// A message's text as its window shows it: a longer word, then a longer text, keeps its first and
// last characters around a "…" in its middle, where a name says least. A message names what it
// tells of, and a name from outside can be of any length: unshortened, a 300-character URL made
// its window wider than the screen, and 100 000 characters put its button out of reach. Every
// window that shows a message goes through it, the host's own as well as the plug-in's.
std::string shortenedMessageText(std::string_view text);

} // namespace Parvix::platform::ui
