#include "host/PageTag.h"

#include "host/HtmlTags_internal.h"
#include "host/SourceUrl.h"
#include "plugin/PluginIds.h"
#include "support/util/PXText.h"

namespace Parvix::host {

namespace {

bool namesControl(const std::string* classId) {
    constexpr std::string_view kScheme = "CLSID:";
    if (!classId || classId->size() != kScheme.size() + kControlClassId.size())
        return false;
    const std::string_view text(*classId);
    return equalsIgnoringCase(text.substr(0, kScheme.size()), kScheme) &&
           equalsIgnoringCase(text.substr(kScheme.size()), kControlClassId);
}

} // namespace

PageTag findPluginTag(std::string_view html) {
    if (html.size() > kMaxPageBytes)
        return {};
    HtmlTagScanner scanner(html);
    PageTag object;
    // Objects open inside ours, whose params are their own; 0 until ours has begun.
    std::size_t depth = 0;
    while (std::optional<HtmlTag> tag = scanner.next()) {
        if (depth == 0) {
            if (tag->end)
                continue;
            if (tag->name == "embed")
                return {PageTag::Embed, std::move(tag->attributes), {}};
            if (tag->name == "object" && namesControl(tag->attribute("classid"))) {
                object = {PageTag::Object, std::move(tag->attributes), {}};
                depth = 1;
            }
        } else if (tag->name == "object") {
            if (!tag->end)
                ++depth;
            else if (--depth == 0)
                return object;
        } else if (tag->name == "param" && !tag->end && depth == 1 &&
                   object.params.size() < kMaxObjectParams) {
            // A param without a name is no property of the object.
            if (const std::string* name = tag->attribute("name")) {
                const std::string* value = tag->attribute("value");
                object.params.emplace_back(*name, value ? *value : std::string());
            }
        }
    }
    // An object whose </object> the page does not hold may still be missing params.
    return {};
}

NameValues embedAttributes(const PageTag& tag) {
    if (tag.kind != PageTag::Object)
        return tag.attributes;
    NameValues out;
    for (const char* name : {"type", "codetype"}) {
        for (const auto& attribute : tag.attributes) {
            if (attribute.first == name)
                out.push_back(attribute);
        }
    }
    out.insert(out.end(), tag.params.begin(), tag.params.end());
    return out;
}

NameValues objectParams(const PageTag& tag) {
    return tag.kind == PageTag::Embed ? tag.attributes : tag.params;
}

PageTag tagForSource(std::string_view urlOrPath, std::string_view mimeType) {
    PageTag tag{PageTag::Embed, {{"src", sourceUrl(urlOrPath)}}, {}};
    if (!mimeType.empty())
        tag.attributes.emplace_back("type", mimeType);
    return tag;
}

} // namespace Parvix::host
