#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Parvix::host {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// A page that embeds the plug-in is small; a larger one is not searched, so that the host never
// holds more of a page than this.
inline constexpr std::size_t kMaxPageBytes = std::size_t(8) << 20;
// Nor is a page whose elements nest deeper than this, counting each start tag of an element that
// has content as open until its end tag: the parse takes time that grows with the square of the
// depth, and this keeps a hostile page to about half a second.
inline constexpr std::size_t kMaxPageDepth = 10000;
// A tag keeps at most this many attributes and an object this many params; later ones are
// dropped, so that a hostile page cannot make the check for repeated attribute names quadratic in
// its size.
inline constexpr std::size_t kMaxTagAttributes = 64;
inline constexpr std::size_t kMaxObjectParams = 64;

// The plug-in's tag in a page: whichever comes first of an <object> of the plug-in's control and
// an <embed>.
struct PageTag {
    enum Kind { None, Object, Embed };
    Kind kind = None;
    // The tag's own attributes in tag order, names in ASCII lower case, values decoded.
    NameValues attributes;
    // An object's <param> children in page order, names as written; empty for an embed.
    NameValues params;
};

// The first <object> whose classid is "CLSID:" and the control's class id (ASCII case ignored),
// with its params, or the first <embed>, whichever the page shows first, read as a browser reads
// the page. None when neither is there whole, or when the page is longer than kMaxPageBytes or
// nests deeper than kMaxPageDepth.
PageTag findPluginTag(std::string_view html);

// What the NPAPI face takes as the embed's attribute names and values, in order. An object gives
// its own type and codetype attributes (when it has them), then its params, so that a codetype
// comes after a type as it overrides one.
NameValues embedAttributes(const PageTag& tag);

// What the ActiveX face loads from its property bag, in order: an object's params, or an embed's
// attributes.
NameValues objectParams(const PageTag& tag);

// The tag a --src command line stands for: an embed whose src is the URL, or the file URL of the
// path, followed by the type when one is given.
PageTag tagForSource(std::string_view urlOrPath, std::string_view mimeType = {});

} // namespace Parvix::host
