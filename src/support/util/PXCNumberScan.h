#pragma once

namespace Parvix {

// Reads one floating-point number from [first, last) as the C standard's "%lf" conversion reads
// it in the "C" locale, whatever the process locale: white space, an optional sign, then decimal
// or "0x" hexadecimal notation, "inf", "infinity", "nan" or "nan(letters, digits and _)", letter
// case ignored. The longest text that is or could still become a number is taken, so a text that
// only begins one ("0x", "0x.", "1e", "1e+", "0x1p", "infin", "nan(ab") is no number at all.
// A value beyond the range of double becomes infinity, or 0 when it is too small. Answers the end
// of the number with value set, or null with value untouched.
const char* scanCDouble(const char* first, const char* last, double& value);

} // namespace Parvix
