/*
 * Resolves URL references against a base as RFC 3986 lays out. Both texts are split into five
 * components, the target's components are picked from base or reference, and the path is merged
 * and cleared of dot segments. The parts are then joined again. CreateURLMoniker takes the base
 * from a context moniker's display name, converts through UTF-8 around the resolution, and wraps
 * the result in a moniker that only reports it.
 */
#include "platform/com/Moniker.h"

#include "platform/com/Text.h"

#include <optional>

namespace Parvix::platform::com {
namespace {

// The five components of RFC 3986's appendix B, each either undefined or (possibly empty) text.
struct UriParts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

UriParts splitUri(std::string_view text) {
    UriParts parts;
    // A scheme needs a colon before any slash, question mark or hash, and at least one character
    // before that colon. In "a/b:c" the slash comes first, so there is no scheme, and ":x" has
    // none either.
    const auto schemeEnd = text.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && text[schemeEnd] == ':') {
        parts.scheme = text.substr(0, schemeEnd);
        text.remove_prefix(schemeEnd + 1);
    }
    if (text.starts_with("//")) {
        const auto end = text.find_first_of("/?#", 2);
        parts.authority = text.substr(2, end == std::string_view::npos ? end : end - 2);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    const auto pathEnd = text.find_first_of("?#");
    parts.path = text.substr(0, pathEnd);
    text.remove_prefix(pathEnd == std::string_view::npos ? text.size() : pathEnd);
    if (text.starts_with('?')) {
        const auto end = text.find('#');
        parts.query = text.substr(1, end == std::string_view::npos ? end : end - 1);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    if (text.starts_with('#')) {
        parts.fragment = text.substr(1);
    }
    return parts;
}

// Section 5.2.4, step by step on an input buffer and an output buffer.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    // Removes the output's last slash and everything after it, or the whole output when it has no
    // slash.
    const auto dropLastSegment = [&output] {
        const auto slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    // Example: "/a/b/../c/./d" appends /a and /b, then drops /b for "/../", appends /c, turns
    // "/./d" into "/d", and ends as "/a/c/d".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // A segment runs from its leading slash, if any, up to the next slash, which stays in
            // input.
            const auto next = input.find('/', 1);
            const auto segment = input.substr(0, next);
            output.append(segment);
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

// Section 5.2.3.
std::string mergePaths(const UriParts& base, std::string_view reference) {
    if (base.authority && base.path.empty()) {
        return "/" + std::string(reference);
    }
    const auto slash = base.path.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string(reference);
    }
    return std::string(base.path.substr(0, slash + 1)) + std::string(reference);
}

class UrlMoniker final : public ComObject<IMoniker> {
public:
    explicit UrlMoniker(std::u16string url) : m_url(std::move(url)) {}

    HRESULT GetDisplayName(std::u16string& name) override {
        name = m_url;
        return S_OK;
    }

private:
    const std::u16string m_url;
};

} // namespace

std::string resolveUrlReference(std::string_view baseText, std::string_view referenceText) {
    const UriParts base = splitUri(baseText);
    const UriParts ref = splitUri(referenceText);
    // Section 5.2.2. Only the path is made anew; the other components are views into the texts.
    UriParts target;
    std::string path;
    if (ref.scheme) {
        target.scheme = ref.scheme;
        target.authority = ref.authority;
        path = removeDotSegments(ref.path);
        target.query = ref.query;
    } else {
        if (ref.authority) {
            target.authority = ref.authority;
            path = removeDotSegments(ref.path);
            target.query = ref.query;
        } else {
            if (ref.path.empty()) {
                path = base.path;
                target.query = ref.query ? ref.query : base.query;
            } else {
                path = ref.path.starts_with('/') ? removeDotSegments(ref.path)
                                                 : removeDotSegments(mergePaths(base, ref.path));
                target.query = ref.query;
            }
            target.authority = base.authority;
        }
        target.scheme = base.scheme;
    }
    target.fragment = ref.fragment;

    // Section 5.3.
    std::string result;
    if (target.scheme) {
        result.append(*target.scheme).push_back(':');
    }
    if (target.authority) {
        result.append("//").append(*target.authority);
    }
    result.append(path);
    if (target.query) {
        result.append("?").append(*target.query);
    }
    if (target.fragment) {
        result.append("#").append(*target.fragment);
    }
    return result;
}

HRESULT CreateURLMoniker(IMoniker* context, std::u16string_view text, IMoniker** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    // *out was cleared first, so a failure from the context or from memory leaves it null.
    try {
        std::u16string url(text);
        // Without a context the text becomes the URL unchanged. With one, a failure to get its
        // display name is returned as it is.
        if (context) {
            std::u16string base;
            if (const HRESULT hr = context->GetDisplayName(base); FAILED(hr)) {
                return hr;
            }
            url = toUtf16(resolveUrlReference(toUtf8(base), toUtf8(text)));
        }
        *out = makeObject<UrlMoniker>(std::move(url)).detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace Parvix::platform::com
