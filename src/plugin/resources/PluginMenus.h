#pragma once

#include <span>
#include <string_view>

namespace Parvix {

// One entry of a menu resource: a command identifier (0 for a separator) and its text, "&"
// marking the access key.
struct PluginMenuEntry {
    int id = 0;
    std::string_view text;
};

// Menu 208, the context menu's entries in order (English).
std::span<const PluginMenuEntry> contextMenuEntries();

} // namespace Parvix
