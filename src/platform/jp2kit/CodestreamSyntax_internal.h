#pragma once

#include <cstdint>

// The codestream's marker codes, the limits its readers hold it to, and the ceiling division its
// grid arithmetic is written in. One copy, so the header walk, the decoder and the JPIP
// rebuilder cannot disagree on them.
namespace Parvix::jp2kit::syntax {

inline constexpr int kSOC = 0xFF4F;
inline constexpr int kSIZ = 0xFF51;
inline constexpr int kCOD = 0xFF52;
inline constexpr int kCOC = 0xFF53;
inline constexpr int kTLM = 0xFF55;
inline constexpr int kPLM = 0xFF57;
inline constexpr int kPLT = 0xFF58;
inline constexpr int kPOC = 0xFF5F;
inline constexpr int kPPM = 0xFF60;
inline constexpr int kPPT = 0xFF61;
inline constexpr int kSOT = 0xFF90;
inline constexpr int kSOD = 0xFF93;
inline constexpr int kEOC = 0xFFD9;

// Bytes of an SOT segment, marker included, and where its tile-part length (Psot) sits in it.
inline constexpr int kSotBytes = 12;
inline constexpr int kPsotOffset = 6;

inline constexpr int kMaxComponents = 16384;
inline constexpr int kMaxLevels = 32;

// Rounds towards positive infinity for either sign of `a`; `b` is positive.
inline constexpr std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

} // namespace Parvix::jp2kit::syntax
