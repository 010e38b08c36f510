// URL parsing and percent coding over any bytes. A text always parses, into a URL whose parts
// compose without failing; parsing into a URL that held another one gives the same URL as a fresh
// parse; query names never hold '=' or '&'; percent decoding undoes percent encoding and never
// grows a text. Decoding a URL as written keeps its reserved escapes, so that decoding the rest
// afterwards names what decoding it whole names, and a text is refused exactly when one of its
// '%'s begins no escape; a URL read as written is refused exactly when its text before the
// fragment is, and is never longer; what is shown of a URL holds nothing that would act on a
// screen or a terminal; encoding for a request keeps a text's escapes and '+', leaves no byte a
// request cannot carry, and changes nothing when done again.
#include "support/path/PXFilePath.h"
#include "support/path/PXTextEncoding.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using namespace Parvix;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Well-formed UTF-8, read here through the UTF-16 converter, without a control of ASCII or
// Latin-1, a mark, embedding, override or isolate of bidirectional text, a line or paragraph
// separator, or an invisible format character (zero width space and joiners, word joiner, byte
// order mark).
bool showsAsItIs(std::string_view text) {
    const std::string bytes(text);
    if (bytes.find('\0') != std::string::npos || !isWellFormedUtf8(bytes.c_str()))
        return false;
    const std::unique_ptr<char16_t[]> units = utf8ToUtf16(bytes.c_str());
    require(units != nullptr);
    for (const char16_t* u = units.get(); *u != 0; ++u) {
        const char16_t c = *u;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
            c == 0x2029 || c == 0x2060 || c == 0xFEFF)
            return false;
    }
    return true;
}

bool sameUrl(const PXUrl& a, const PXUrl& b) {
    if (a.query().size() != b.query().size())
        return false;
    for (std::size_t i = 0; i < a.query().size(); ++i) {
        if (a.query()[i].name() != b.query()[i].name() ||
            a.query()[i].value() != b.query()[i].value())
            return false;
    }
    return a.scheme() == b.scheme() && a.user() == b.user() && a.password() == b.password() &&
           a.host() == b.host() && a.port() == b.port() && a.path() == b.path() &&
           a.resource() == b.resource() && a.separator() == b.separator() && a.kind() == b.kind();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const PXUrl url(text);
    require(url.kind() == PXUrlRelative || url.kind() == PXUrlAbsolute);
    for (const PXUrlQueryParameter& parameter : url.query())
        require(parameter.name().find_first_of("=&") == std::string::npos);
    (void)url.toString();
    (void)url.toEncodedString();
    PXFilePath path;
    (void)url.toFilePath(path, true);

    PXUrl reused("http://user:pw@old.example:81/a/b?c=d&e=f");
    reused = text;
    require(sameUrl(url, reused));

    const std::string encoded = percentEncode(text);
    require(percentDecode(encoded) == text);
    require(percentDecode(text).size() <= text.size());

    const std::optional<std::string> written = decodeUnreservedEscapes(text);
    const std::optional<std::string> name = percentDecodeName(text);
    require(written.has_value() == name.has_value());
    if (written) {
        require(written->size() <= text.size());
        require(percentDecodeName(*written) == name);
    }
    const std::optional<std::string> read = readWrittenUrl(text);
    require(read.has_value() == percentDecodeName(text.substr(0, text.find('#'))).has_value());
    if (read) {
        require(read->size() <= text.size() && read->find('#') == std::string::npos);
        const PXUrl source(*read);
        (void)source.toRequestString();
        (void)source.toDecodedFilePath(path);
    }
    // What is shown of a URL: readable UTF-8 that holds nothing that would act on a screen or a
    // terminal, however the text was written (escaped or as it is); no longer than the escapes of
    // all its bytes, and unchanged when its escapes are malformed and it holds nothing of the
    // kind either.
    const std::string shown = decodeForDisplay(text);
    require(shown.size() <= 3 * text.size());
    require(showsAsItIs(shown));
    if (!name && showsAsItIs(text))
        require(shown == text);
    for (const std::string& request :
         {percentEncodeKeepingEscapes(text), percentEncodeUserInfoKeepingEscapes(text)}) {
        for (std::size_t i = 0; i < request.size(); ++i) {
            const auto byte = static_cast<unsigned char>(request[i]);
            require(byte > 0x20 && byte < 0x7F &&
                    std::string_view("\"#<>[\\]^`{|}").find(char(byte)) == std::string_view::npos);
        }
        require(percentEncodeKeepingEscapes(request) == request);
    }
    require(percentEncodeUserInfoKeepingEscapes(percentEncodeUserInfoKeepingEscapes(text)) ==
            percentEncodeUserInfoKeepingEscapes(text));
    return 0;
}
