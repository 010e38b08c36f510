/*
 * Maps a TIFF compression code to the display name given for it, through a single switch. Any code
 * not listed, such as 1, falls to the default and yields "Unknown". Every result is a string
 * literal with static lifetime, so a caller may keep the pointer.
 */
#include "formats/tiff/TIFFCompressionName.h"

namespace Parvix {

const char* tiffCompressionName(std::uint16_t compression) {
    switch (compression) {
    case 2:
        return "Run-length encoding";
    case 3:
        return "CCITT group 3 fax";
    case 4:
        return "CCITT group 4 fax";
    case 5:
        return "Limpel-Ziv-Welsh (LZW)";
    case 6:
        return "Old JPEG";
    case 7:
        return "Standard JPEG";
    case 32766:
        return "NeXT run-length";
    case 32771:
        return "CCITT run-length encoding";
    case 32773:
        return "Pack-bits encoding";
    case 32809:
        return "ThunderScan";
    case 32908:
        return "Pixar image format";
    case 32909:
        return "Pixer image format";
    case 32946:
        return "Deflate method (for PNG)";
    case 32947:
        return "Desktop Color Separation";
    case 34661:
        return "Standard JBIG";
    default:
        return "Unknown";
    }
}

} // namespace Parvix
