#include "image/metadata/PXModificationWords_internal.h"

#include "support/util/PXText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace Parvix {

namespace {

// kModificationWords[bit + 1] is the word of bit `bit`; bit 0 (UNKNOWN) is written and read apart
// from the others, so the table's words run from bit 1 (COMPRESSED) to bit 15.
constexpr int kFirstWordBit = 1;
constexpr int kLastWordBit = 15;
static_assert(std::size(kModificationWords) == kLastWordBit + 2);

constexpr std::uint32_t kWordBits = 0xFFFEu;

PXModificationFlags flagOfWord(std::string_view word) {
    for (int bit = kFirstWordBit; bit <= kLastWordBit; ++bit) {
        if (equalsIgnoringCase(word, kModificationWords[bit + 1]))
            return PXModificationFlags(1) << bit;
    }
    return PXModUnknown;
}

} // namespace

std::string modificationText(PXModificationFlags flags) {
    const auto bits = static_cast<std::uint32_t>(flags);
    if (bits == 0)
        return kModificationWords[0];
    std::string text;
    for (int bit = kFirstWordBit; bit <= kLastWordBit; ++bit) {
        if ((bits & (std::uint32_t(1) << bit)) != 0) {
            text += kModificationWords[bit + 1];
            text += ' ';
        }
    }
    if ((bits & ~kWordBits) != 0)
        text += kModificationWords[1];
    else
        text.pop_back(); // the last blank; some word was written since bits is not 0
    return text;
}

PXModificationFlags modificationFlagsOfText(const char* text) {
    if (text == nullptr)
        return PXModUnknown;
    const std::string_view all(text);
    if (all == kModificationWords[0])
        return PXModLossless;
    PXModificationFlags flags = 0;
    bool anyWord = false;
    std::size_t pos = 0;
    while (pos < all.size()) {
        if (all[pos] == ' ') {
            ++pos;
            continue;
        }
        const std::size_t end = std::min(all.find(' ', pos), all.size());
        flags |= flagOfWord(all.substr(pos, end - pos));
        anyWord = true;
        pos = end;
    }
    return anyWord ? flags : PXModUnknown;
}

} // namespace Parvix
