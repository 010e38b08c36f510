#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace Parvix {

// A text by a number, in a table sorted by the number: string resources, the words of statuses.
struct PXTextEntry {
    int key;
    std::string_view text;
};

constexpr bool isSortedByKey(std::span<const PXTextEntry> table) {
    return std::is_sorted(table.begin(), table.end(),
                          [](const PXTextEntry& a, const PXTextEntry& b) { return a.key < b.key; });
}

// The text of `key`; none (a null view) when the table has no such entry.
constexpr std::string_view findText(std::span<const PXTextEntry> table, int key) {
    const auto found = std::lower_bound(table.begin(), table.end(), key,
                                        [](const PXTextEntry& e, int k) { return e.key < k; });
    return found != table.end() && found->key == key ? found->text : std::string_view();
}

} // namespace Parvix
