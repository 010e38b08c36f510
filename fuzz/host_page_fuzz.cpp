// Any bytes as a page the host searches for the plug-in's tag. The tag found holds no more
// attributes or params than the limits, its attribute names are in lower case, an object is one
// of the plug-in's control, and both forms of it can be made. Where the whole page gives a tag, a
// page cut short gives the same one, or none: the parser reads a page as it comes, so the tag's
// start is read alike, and only an object that the cut page ends in may hold fewer params (it is
// closed there). The nesting found before the parse grows with the page, never shrinks.
#include "host/HtmlNesting_internal.h"
#include "host/PageTag.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Parvix::host;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool sameTag(const PageTag& a, const PageTag& b) {
    return a.kind == b.kind && a.attributes == b.attributes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const PageTag tag = findPluginTag(page);

    require(tag.attributes.size() <= kMaxTagAttributes);
    require(tag.params.size() <= kMaxObjectParams);
    require(!tag.tooDeep || tag.kind == PageTag::None);
    for (const auto& [name, value] : tag.attributes) {
        require(!name.empty());
        for (const char c : name)
            require(c < 'A' || c > 'Z');
    }
    switch (tag.kind) {
    case PageTag::None:
        require(tag.attributes.empty() && tag.params.empty());
        break;
    case PageTag::Object: {
        bool hasClassId = false;
        for (const auto& attribute : tag.attributes)
            hasClassId = hasClassId || attribute.first == "classid";
        require(hasClassId);
        require(objectParams(tag) == tag.params);
        break;
    }
    case PageTag::Embed:
        require(tag.params.empty());
        require(embedAttributes(tag) == tag.attributes && objectParams(tag) == tag.attributes);
        break;
    }

    const PageNesting limits{kMaxPageDepth, kMaxPageWork};
    const PageNesting whole = pageNesting(page, limits);
    for (const std::size_t cut : {size / 2, size ? size - 1 : 0}) {
        // A whole page that nests past the limits is not read, where a part of it may be.
        const PageTag shorter = findPluginTag(page.substr(0, cut));
        require(tag.kind == PageTag::None || shorter.kind == PageTag::None ||
                sameTag(shorter, tag));
        const PageNesting part = pageNesting(page.substr(0, cut), limits);
        require(part.deepest <= whole.deepest && part.work <= whole.work);
    }
    return 0;
}
