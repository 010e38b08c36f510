#pragma once

#include <array>
#include <cstdint>

// The fixed values of this project's image locks. Each was derived from a phrase naming this
// project, so that none of them copies or imitates the values of any other software: an image
// locked by another program will not open here, and one locked here opens nowhere else.
// The test encoder includes this header to write locked fixtures; nothing else outside the lock
// code may.
namespace Parvix {

// The first 8 bytes of the SHA-1 digest of "Tellura image lock feedback vector". Every cipher
// call starts its feedback register from these bytes.
inline constexpr std::array<std::uint8_t, 8> LockFeedbackVector = {0xe8, 0x2a, 0x2b, 0xa1,
                                                                   0xac, 0x4d, 0xc0, 0x4a};

// The first 32 lower-case hexadecimal digits of the SHA-1 digest of "Tellura image lock known
// text". A deciphered image signature begins with them when the key is right.
inline constexpr std::array<char, 32> LockKnownText = {
    '6', '5', 'b', 'b', '2', '5', 'c', '3', '6', '1', '0', '7', '3', 'e', 'c', 'a',
    '4', '1', 'f', '6', '4', 'd', 'e', '1', '3', '6', '4', '4', '5', 'a', 'a', 'f'};

// The 40 upper-case hexadecimal digits of the SHA-1 digest of "Tellura image lock password
// suffix 1", then the first 35 of "... suffix 2": appended to a password before it is digested
// into a key text.
inline constexpr char LockPasswordSuffix[] =
    "F1282D792FE729F37740EEB8D3CE23F3EFAC8DFDB1799622833624C7F523681399449C5BC4B";
inline constexpr std::size_t LockPasswordSuffixLength = sizeof(LockPasswordSuffix) - 1;
static_assert(LockPasswordSuffixLength == 75);

} // namespace Parvix
