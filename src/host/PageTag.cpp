/*
 * Finds the plug-in's tag in a page and reshapes it into the lists that each plug-in face loads.
 * findPluginTag refuses overlong pages, then lets firstPluginElement pick the first embed, or the
 * first object that namesControl accepts. tagForSource builds such a tag with no page at all.
 */
#include "host/PageTag.h"

#include "host/HtmlTags_internal.h"
#include "host/SourceUrl.h"
#include "plugin/PluginIds.h"
#include "support/util/PXText.h"

namespace Parvix::host {

namespace {

bool namesControl(const NameValues& attributes) {
    constexpr std::string_view kScheme = "CLSID:";
    const std::string* classId = nullptr;
    for (const auto& [name, value] : attributes) {
        // Only the first classid counts; a later one is not looked at.
        if (name == "classid") {
            classId = &value;
            break;
        }
    }
    // Checking the length first makes the split exact: "CLSID:" and then the id, with nothing
    // before or after it.
    if (!classId || classId->size() != kScheme.size() + kControlClassId.size())
        return false;
    const std::string_view text(*classId);
    return equalsIgnoringCase(text.substr(0, kScheme.size()), kScheme) &&
           equalsIgnoringCase(text.substr(kScheme.size()), kControlClassId);
}

} // namespace

PageTag findPluginTag(std::string_view html) {
    // An overlong page gives None with tooDeep left false.
    if (html.size() > kMaxPageBytes)
        return {};
    return firstPluginElement(html, namesControl);
}

NameValues embedAttributes(const PageTag& tag) {
    if (tag.kind != PageTag::Object)
        return tag.attributes;
    NameValues out;
    // Looping over the names outside makes the order fixed: for codetype="a" type="b", type b
    // comes out before codetype a.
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
