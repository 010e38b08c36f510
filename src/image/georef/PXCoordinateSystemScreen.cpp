#include "image/georef/PXCoordinateSystemScreen.h"

#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen_internal.h"

namespace Parvix {

namespace {

bool namesFile(std::string_view text) {
    while (!text.empty() && georef::isAsciiSpace(text.front()))
        text.remove_prefix(1);
    if (text.starts_with('{'))
        return georef::projJsonNamesFile(text);
    if (georef::looksLikeWkt(text))
        return georef::wktNamesFile(text);
    // A PROJ string, an authority's code or a name: read as a PROJ string, which finds a file
    // parameter wherever it stands.
    return georef::projStringNamesFile(text);
}

} // namespace

int screenCoordinateSystem(std::string_view text) {
    return namesFile(text) ? Status::GeoSystemNamesFile : Status::Ok;
}

namespace georef {

namespace {

bool isKeywordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':';
}

} // namespace

bool looksLikeWkt(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    std::size_t at = 0;
    while (at < text.size() && isKeywordCharacter(text[at]))
        ++at;
    if (at == 0)
        return false;
    while (at < text.size() && isAsciiSpace(text[at]))
        ++at;
    return at < text.size() && (text[at] == '[' || text[at] == '(');
}

} // namespace georef

} // namespace Parvix
