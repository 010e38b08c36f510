#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/OleControl.h"
#include "plugin/face/ControlHost.h"
#include "plugin/face/PluginModule.h"

#include <memory>
#include <string>
#include <string_view>

namespace Parvix {

// The plug-in as a COM-style control: a container sets its site, loads the object tag's
// parameters, gives it a window and draws it; scripts call INimbraPlugin's four methods. It does
// no work of its own: the controller of its ControlHost does, made at the first need, once the
// site told what it asks of the library's UI layer. The image opens at the first paint of the
// control's window. UI thread only.
class CNimbraPlugin final
    : public platform::com::ComObject<
          platform::com::IDispatch, platform::com::IOleObject, platform::com::IPersistPropertyBag,
          platform::com::IOleInPlaceControl, platform::com::IViewObject> {
public:
    using HRESULT = platform::com::HRESULT;

    CNimbraPlugin();
    ~CNimbraPlugin() override;

    // SetMode, ShowFullImage, NavigateTo, ShowPartialImage: each answers S_OK whatever the
    // controller did.
    HRESULT GetIDsOfNames(std::u16string_view name, platform::com::DISPID& id) override;
    HRESULT Invoke(platform::com::DISPID id, std::span<const platform::com::VARIANT> args,
                   platform::com::VARIANT* result) override;

    // The first site, before anything made the control's host, is asked the ambient properties of
    // the UI layer (kAmbientHeadless, kAmbientDialogAnswers).
    HRESULT SetClientSite(platform::com::IOleClientSite* site) override;
    // The tag's toolLocation, helpURL, type and codetype (which replaces type), then helpURL and
    // the first of src, ContentURL and imgSource resolved against the page. The bag's answer for
    // the source found; else the last read's failure.
    HRESULT Load(platform::com::IPropertyBag* bag) override;
    // E_FAIL when the windows cannot be made (the container then shows no control).
    HRESULT CreateControlWindow(std::uint64_t parent,
                                const platform::com::DrawBounds& rect) override;
    HRESULT SetObjectRects(const platform::com::DrawBounds& rect) override;
    // The control's current picture at the bounds' top-left corner, its own size; on a headless
    // layer the view is let settle first, and with a display never (no loop runs inside a draw).
    HRESULT Draw(platform::ui::DrawContext* target,
                 const platform::com::DrawBounds& bounds) override;

    WinController& controller() { return host().controller(); }

private:
    // Made at the first call, on the UI layer the site asked for.
    ControlHost& host();
    // The value as a URL relative to the page that holds the object.
    std::string resolveUrl(std::string_view value) const;
    // Tells the controller the page that holds the object, then opens: the controller refuses a
    // local file to a page from the web, since a control that any page may script and initialise
    // must not show that page the user's files.
    void openOnce();

    // Goes last: the site and the dispatch table hold nothing of it.
    std::unique_ptr<ControlHost> m_host;
    PluginUiRequest m_uiRequest;
    platform::com::ComPtr<platform::com::IOleClientSite> m_site;
    platform::com::DispatchTable m_dispatch;
    bool m_opened = false;
};

} // namespace Parvix
