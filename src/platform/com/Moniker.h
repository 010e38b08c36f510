#pragma once

#include "platform/com/Unknown.h"

#include <string>
#include <string_view>

namespace Parvix::platform::com {

// A name of a resource; here only URLs, so only the display name is asked of it.
struct IMoniker : IUnknown {
    static constexpr GUID iid{
        0x993ECD01, 0xBE08, 0x48C2, {0x80, 0xD6, 0x08, 0x2F, 0xA9, 0x03, 0xC7, 0x35}};

    // The moniker's text (a URL moniker's absolute URL), in a string the caller owns, so there is
    // no task allocator to free it with.
    virtual HRESULT GetDisplayName(std::u16string& name) = 0;

protected:
    ~IMoniker() = default;
};

inline constexpr std::uint32_t OLEGETMONIKER_ONLYIFTHERE = 1;
inline constexpr std::uint32_t OLEGETMONIKER_FORCEASSIGN = 2;
inline constexpr std::uint32_t OLEWHICHMK_CONTAINER = 1;

// The container's side of an embedded object, as far as the control asks it.
struct IOleClientSite : IUnknown {
    static constexpr GUID iid{
        0xE7BD71CC, 0x0C20, 0x4E74, {0x98, 0xBD, 0x87, 0x98, 0xA2, 0x60, 0x51, 0x89}};

    // For OLEWHICHMK_CONTAINER, the moniker of the page that holds the object (its URL).
    virtual HRESULT GetMoniker(std::uint32_t assign, std::uint32_t which, IMoniker** out) = 0;

protected:
    ~IOleClientSite() = default;
};

// A URL moniker of `text` resolved against the display name of `context` (RFC 3986, section 5.2,
// strict: a reference with a scheme is taken as it is); without a context, `text` as it is.
// E_POINTER for a null `out`; a failure of the context's GetDisplayName is returned.
[[nodiscard]] HRESULT CreateURLMoniker(IMoniker* context, std::u16string_view text, IMoniker** out);

// RFC 3986, section 5.2: the target URI of `reference` against the absolute URI `base`. Every
// scheme is read with the generic syntax (http, https, file, jpip and wvxlet alike), and nothing
// is normalised beyond the dot segments the algorithm removes.
std::string resolveUrlReference(std::string_view base, std::string_view reference);

} // namespace Parvix::platform::com
