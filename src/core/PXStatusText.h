#pragma once

#include <span>
#include <string>
#include <string_view>

namespace Parvix {

// Where the bytes that a failure speaks of came from, for the statuses that mean one thing of a
// file (on disk, or downloaded whole) and another of an image server's replies: a record cut
// short is a truncated file, or a malformed reply.
enum class PXStatusOrigin { Any, File, Server };

// What a status means, in words for a person: "<words> (status N)", the number in decimal, or in
// hexadecimal for the HTTP layer's Windows numbers and the HTTP statuses of replies. A status
// without words of its own says only that the operation failed.
std::string statusText(int status, PXStatusOrigin origin = PXStatusOrigin::Any);

// statusText written into `buffer` (cut to fit, NUL-terminated) without allocating: for a failure
// told after memory ran out. The text written; empty for an empty buffer.
std::string_view statusTextInto(std::span<char> buffer, int status,
                                PXStatusOrigin origin = PXStatusOrigin::Any);

// The words of statusText alone, without the number.
std::string statusWords(int status, PXStatusOrigin origin = PXStatusOrigin::Any);

// Other words for a status, where its caller knows the cause better than the number tells it
// (the file that is missing behind a reader's failure to open it), in the same form.
std::string statusText(std::string_view words, int status);

} // namespace Parvix
