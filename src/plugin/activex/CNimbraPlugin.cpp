/*
 * Adapts a COM-style control onto a ControlHost and its controller, which do all the work. Scripts
 * reach the controller through a dispatch table that maps names to ids, argument types and
 * handlers. SetClientSite gathers what the site asks of the UI layer. Load copies object tag
 * parameters, resolving URLs against the containing page through the site's moniker.
 * CreateControlWindow, SetObjectRects and Draw drive the host's window and picture. The host is
 * made at the first call that needs it, from the request gathered so far, and the image opens
 * once, at the first paint the host reports.
 */
#include "plugin/activex/CNimbraPlugin.h"

#include "core/PXStatus.h"
#include "platform/com/Text.h"
#include "platform/ui/DrawContext.h"
#include "plugin/PluginIds.h"

#include <array>

namespace Parvix {

namespace com = platform::com;

namespace {

// The scripting methods' ids, in the interface's order.
constexpr com::DISPID kSetMode = 1;
constexpr com::DISPID kShowFullImage = 2;
constexpr com::DISPID kNavigateTo = 3;
constexpr com::DISPID kShowPartialImage = 4;
// What a host asks to tell its user of the open: whether the image opened, and why not (the
// last status, and the first failure since the open began). Properties of our own, beside the
// interface's methods.
constexpr com::DISPID kImageShown = 100;
constexpr com::DISPID kLastStatus = 101;
constexpr com::DISPID kOpenStatus = 102;
// What the view lacked when the host's last draw took its picture (DrawnView's number).
constexpr com::DISPID kDrawnView = 103;
// The host's deadline for the waits of headless draws, in seconds from the call
// (ControlHost::setSettleLimit).
constexpr com::DISPID kSetSettleLimit = 104;
// The sample type of an image the display could not show, so that the host's words name it
// (BaseController::refusedSampleType).
constexpr com::DISPID kRefusedSampleType = 105;

// The tag's value of `name` as text; none when the bag does not have it.
std::optional<std::string> readText(com::IPropertyBag& bag, std::u16string_view name,
                                    com::HRESULT& result) {
    com::VARIANT value;
    // result keeps the bag's answer even when the conversion below fails, so a property that is
    // present but cannot become text reads as absent while result still says success.
    result = bag.Read(name, value);
    if (com::FAILED(result))
        return std::nullopt;
    com::VARIANT text;
    if (com::FAILED(com::VariantChangeType(text, value, com::VT_BSTR)))
        return std::nullopt;
    return com::toUtf8(text.bstrVal());
}

// What the container's site asks of the library's UI layer, as ambient properties; nothing of
// a site that answers neither (every browser's).
PluginUiRequest ambientUiRequest(com::IOleClientSite& site) {
    PluginUiRequest request;
    com::ComPtr<com::IDispatch> ambient;
    // A site with no IDispatch leaves the request at its defaults: not headless, no answers file.
    if (com::FAILED(site.QueryInterface(com::IDispatch::iid, ambient.putVoid())))
        return request;
    com::VARIANT value;
    com::VARIANT converted;
    // Headless only when all three steps succeed and the value is true; a failure at any step
    // leaves it false.
    request.headless = com::SUCCEEDED(ambient->Invoke(kAmbientHeadless, {}, &value)) &&
                       com::SUCCEEDED(com::VariantChangeType(converted, value, com::VT_BOOL)) &&
                       converted.boolVal();
    // Cleared so that the first property's answer cannot stand in for the second's if that Invoke
    // leaves value untouched.
    value = {};
    // The answers file is taken only when it comes as a string; any other type is ignored, not
    // converted.
    if (com::SUCCEEDED(ambient->Invoke(kAmbientDialogAnswers, {}, &value)) &&
        value.vt() == com::VT_BSTR)
        request.answersFile = com::toUtf8(value.bstrVal());
    return request;
}

} // namespace

// Each entry gives a script name, its id, the argument types and a handler; the handlers read args
// by those positions.
CNimbraPlugin::CNimbraPlugin()
    : m_dispatch({
          {u"SetMode",
           kSetMode,
           {com::VT_I4},
           [this](std::span<const com::VARIANT> args, com::VARIANT*) {
               // The controller's outcome is dropped; the script always gets S_OK.
               controller().setMode(args[0].lVal());
               return com::S_OK;
           }},
          {u"ShowFullImage",
           kShowFullImage,
           {},
           [this](std::span<const com::VARIANT>, com::VARIANT*) {
               controller().showFullImage();
               return com::S_OK;
           }},
          {u"NavigateTo",
           kNavigateTo,
           {com::VT_R8, com::VT_R8, com::VT_R8},
           [this](std::span<const com::VARIANT> args, com::VARIANT*) {
               controller().navigateTo(args[0].dblVal(), args[1].dblVal(), args[2].dblVal());
               return com::S_OK;
           }},
          {u"ShowPartialImage",
           kShowPartialImage,
           {com::VT_R8, com::VT_R8, com::VT_R8, com::VT_R8},
           [this](std::span<const com::VARIANT> args, com::VARIANT*) {
               controller().showPartialImage(args[0].dblVal(), args[1].dblVal(), args[2].dblVal(),
                                             args[3].dblVal());
               return com::S_OK;
           }},
          {u"ImageShown",
           kImageShown,
           {},
           [this](std::span<const com::VARIANT>, com::VARIANT* result) {
               // Getters write only when the caller gave a result slot, and answer S_OK either
               // way; hasImage true gives 1, false gives 0.
               if (result)
                   *result = com::VARIANT::i4(controller().hasImage() ? 1 : 0);
               return com::S_OK;
           }},
          {u"LastStatus",
           kLastStatus,
           {},
           [this](std::span<const com::VARIANT>, com::VARIANT* result) {
               if (result)
                   *result = com::VARIANT::i4(controller().lastStatus());
               return com::S_OK;
           }},
          {u"OpenStatus",
           kOpenStatus,
           {},
           [this](std::span<const com::VARIANT>, com::VARIANT* result) {
               if (result)
                   *result = com::VARIANT::i4(controller().openStatus());
               return com::S_OK;
           }},
          {u"DrawnView",
           kDrawnView,
           {},
           [this](std::span<const com::VARIANT>, com::VARIANT* result) {
               // The host's drawn-view value goes out as its number, cast to a 32-bit integer.
               if (result)
                   *result = com::VARIANT::i4(static_cast<std::int32_t>(host().drawnView()));
               return com::S_OK;
           }},
          {u"RefusedSampleType",
           kRefusedSampleType,
           {},
           [this](std::span<const com::VARIANT>, com::VARIANT* result) {
               if (result)
                   *result = com::VARIANT::i4(std::int32_t(controller().refusedSampleType()));
               return com::S_OK;
           }},
          {u"SetSettleLimit",
           kSetSettleLimit,
           {com::VT_I4},
           [this](std::span<const com::VARIANT> args, com::VARIANT*) {
               // Zero and negative limits are refused before the host sees them; 30 gives a
               // deadline 30 seconds from this call.
               if (args[0].lVal() <= 0)
                   return com::E_INVALIDARG;
               host().setSettleLimit(std::chrono::seconds(args[0].lVal()));
               return com::S_OK;
           }},
      }) {}

CNimbraPlugin::~CNimbraPlugin() = default;

// Any call that reaches host() first, a script getter included, makes the host from m_uiRequest as
// it stands then; later site answers are not applied.
ControlHost& CNimbraPlugin::host() {
    if (!m_host) {
        m_host = std::make_unique<ControlHost>(pluginUi(m_uiRequest));
        // The callback opens only on the first paint; openOnce checks its own flag as well.
        m_host->onPaintDone([this](bool first) {
            if (first)
                openOnce();
        });
    }
    return *m_host;
}

com::HRESULT CNimbraPlugin::GetIDsOfNames(std::u16string_view name, com::DISPID& id) {
    return m_dispatch.idOfName(name, id);
}

com::HRESULT CNimbraPlugin::Invoke(com::DISPID id, std::span<const com::VARIANT> args,
                                   com::VARIANT* result) {
    return m_dispatch.invoke(id, args, result);
}

com::HRESULT CNimbraPlugin::SetClientSite(com::IOleClientSite* site) {
    // A null site drops the old one, after which resolveUrl returns empty and openOnce sets no
    // embedding page.
    m_site = com::ComPtr<com::IOleClientSite>(site);
    // Ambient properties are read only while no host exists, since the host takes the request only
    // when it is made.
    if (site && !m_host)
        m_uiRequest = ambientUiRequest(*site);
    return com::S_OK;
}

// Returns empty on any failure: no site, no container moniker, no URL moniker or no display name.
// Load treats empty as leave the parameter unset.
std::string CNimbraPlugin::resolveUrl(std::string_view value) const {
    const std::u16string text = com::toUtf16(value);
    com::ComPtr<com::IMoniker> page;
    if (!m_site || com::FAILED(m_site->GetMoniker(com::OLEGETMONIKER_FORCEASSIGN,
                                                  com::OLEWHICHMK_CONTAINER, page.put())))
        return {};
    com::ComPtr<com::IMoniker> resolved;
    std::u16string name;
    if (com::FAILED(com::CreateURLMoniker(page.get(), text, resolved.put())) ||
        com::FAILED(resolved->GetDisplayName(name)))
        return {};
    return com::toUtf8(name);
}

com::HRESULT CNimbraPlugin::Load(com::IPropertyBag* bag) {
    if (!bag)
        return com::E_POINTER;
    // Each readText overwrites result, so the value returned is the last read's answer.
    com::HRESULT result = com::S_OK;
    // The control's extent: kept by the container, nothing of the controller's.
    (void)readText(*bag, u"_cx", result);
    (void)readText(*bag, u"_cy", result);
    // codetype comes after type and maps to the same parameter, so a tag with both ends with
    // codetype's value.
    const std::pair<std::u16string_view, std::string_view> plain[] = {
        {u"toolLocation", "toolLocation"},
        {u"helpURL", "helpURL"},
        {u"type", "type"},
        {u"codetype", "type"},
    };
    for (const auto& [property, parameter] : plain)
        if (const auto text = readText(*bag, property, result))
            (void)controller().setParam(parameter, *text);
    // helpURL, already set raw above, is read again and replaced by its resolved form when
    // resolution succeeds.
    if (const auto help = readText(*bag, u"helpURL", result))
        if (const std::string url = resolveUrl(*help); !url.empty())
            (void)controller().setParam("helpURL", url);
    // Sources are tried in this order; the first one present ends Load even when its URL cannot be
    // resolved, so later sources are never tried.
    for (const std::u16string_view source : {u"src", u"ContentURL", u"imgSource"}) {
        if (const auto text = readText(*bag, source, result)) {
            // The parameter is named after the tag property itself, converted to UTF-8.
            if (const std::string url = resolveUrl(*text); !url.empty())
                (void)controller().setParam(com::toUtf8(source), url);
            return result;
        }
    }
    return result;
}

void CNimbraPlugin::openOnce() {
    if (m_opened)
        return;
    // Set before any work, so a call made while open runs returns at once.
    m_opened = true;
    com::ComPtr<com::IMoniker> page;
    std::u16string pageName;
    // Without a site, container moniker or display name, the controller opens with no embedding
    // page set.
    if (m_site &&
        com::SUCCEEDED(m_site->GetMoniker(com::OLEGETMONIKER_FORCEASSIGN, com::OLEWHICHMK_CONTAINER,
                                          page.put())) &&
        com::SUCCEEDED(page->GetDisplayName(pageName)))
        controller().setEmbeddingPage(com::toUtf8(pageName));
    (void)controller().open();
}

com::HRESULT CNimbraPlugin::CreateControlWindow(std::uint64_t parent, const com::DrawBounds& rect) {
    // A second window is refused and the existing one is kept.
    if (host().hasWindow())
        return com::E_FAIL;
    const int status = host().createWindow(
        parent, platform::ui::Rect{rect.left, rect.top, rect.right, rect.bottom});
    // NoMemory maps to E_OUTOFMEMORY; every other status but Ok maps to E_FAIL.
    if (status == Status::NoMemory)
        return com::E_OUTOFMEMORY;
    return status == Status::Ok ? com::S_OK : com::E_FAIL;
}

com::HRESULT CNimbraPlugin::SetObjectRects(const com::DrawBounds& rect) {
    // The rectangle passes through as its edges, not as an origin and a size.
    host().setRect(platform::ui::Rect{rect.left, rect.top, rect.right, rect.bottom});
    return com::S_OK;
}

com::HRESULT CNimbraPlugin::Draw(platform::ui::DrawContext* target, const com::DrawBounds& bounds) {
    // A null target returns before any settling or drawing.
    if (!target)
        return com::E_POINTER;
    // Held to the end of the draw: work the headless loop runs while the view settles may release
    // the container's reference.
    const com::ComPtr<CNimbraPlugin> self(this);
    // The settling wait runs to the host's deadline before the picture is taken.
    host().settleForDraw(host().drawWaitEnd());
    // Edges become an origin and a size: bounds 10, 20, 110, 70 give origin (10, 20) and size 100
    // by 50.
    host().drawTo(*target, {bounds.left, bounds.top},
                  {bounds.right - bounds.left, bounds.bottom - bounds.top});
    return com::S_OK;
}

} // namespace Parvix
