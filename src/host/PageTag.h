#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Parvix::host {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// A page that embeds the plug-in does so early: only this much of a page is read and searched,
// so that the host never holds more of a page than this.
inline constexpr std::size_t kMaxPageBytes = std::size_t(8) << 20;
// Nor is a page whose elements, once parsed, nest deeper than this, or whose tags stand deeper
// than this sum: the parser walks its open elements at each tag, so its time grows with both, and
// these keep a hostile page to about half a second. A valid page whose end tags are left out
// (10000 paragraphs, each closed by the next) nests no deeper for it.
inline constexpr std::size_t kMaxPageDepth = 10000;
inline constexpr std::uint64_t kMaxPageWork = 100'000'000;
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
    // With None: the page was not searched, as it nests past kMaxPageDepth or kMaxPageWork.
    bool tooDeep = false;
};

// The first <object> whose classid is "CLSID:" and the control's class id (ASCII case ignored),
// with its params, or the first <embed>, whichever the page shows first, read as a browser reads
// the whole page (an object the page ends in is closed there, with the params it holds). None
// when there is neither, or when the page is longer than kMaxPageBytes, or (tooDeep) when it
// nests past kMaxPageDepth or kMaxPageWork.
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
