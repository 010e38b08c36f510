#pragma once

#include <string>

namespace Parvix {

// What a status means, in words for a person: "<words> (status N)", the number in decimal, or in
// hexadecimal for the HTTP layer's Windows numbers and the HTTP statuses of replies. A status
// without words of its own says only that the operation failed.
std::string statusText(int status);

} // namespace Parvix
