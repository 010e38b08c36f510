#pragma once

#include "platform/npapi/NpapiFunctions.h"
#include "platform/ui/Ui.h"
#include "plugin/npapi/CNSNimbraPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Parvix {

// One NPAPI instance (one embed tag): its control and the window the browser gave it. The
// browser's main thread calls every operation.
class PXNSPluginBase final {
public:
    using NPError = platform::npapi::NPError;

    // `browser` is the browser's function table (null when the browser gave none); it outlives
    // the instance.
    PXNSPluginBase(platform::npapi::NPP instance, const platform::npapi::NPNetscapeFuncs* browser,
                   platform::ui::Ui& ui);

    // The page the browser says holds the instance is the controller's embedding page (none when
    // the browser does not say); the embed tag's attributes, in tag order, become the
    // controller's parameters; those it does not know leave their status as the last status. 0.
    NPError init(std::int16_t argc, const char* const* argn, const char* const* argv);
    // The control goes, with its windows and the viewer's workers. 0.
    NPError destroy();
    // A window without a handle is no window yet: 0, and the next one is still the first. The
    // first window makes the control's window and opens the source (an absolute one at once, a
    // relative one when the browser's stream brings it resolved); the same window again resizes;
    // any other window, 1.
    NPError setWindow(platform::npapi::NPWindow* window);
    // The stream's URL becomes the source; the stream itself is refused (1), since the image is
    // fetched by its own readers. The stream the first window asked for opens the source.
    NPError newStream(const platform::npapi::NPStream* stream);
    void print(const platform::npapi::NPPrint& print);
    // The host's queries of platform::npapi::kImageShown, kOpenStatus, kDrawnView and
    // kRefusedSampleType, into the `std::int32_t` at `value`: 0; any other variable, or no
    // control, 1.
    NPError getValue(int variable, void* value) const;
    // The host's setting of platform::npapi::kSettleLimit from the `std::int32_t` at `value` (at
    // least 1): 0; any other variable or value, or no control, 1.
    NPError setValue(int variable, const void* value);

    platform::npapi::NPP instance() const { return m_instance; }
    // Null after destroy.
    CNSNimbraPlugin* control() const { return m_control.get(); }

private:
    // The page's URL through the browser's getvalue; empty when it answers none.
    std::string documentUrl() const;
    // Asks the browser for the relative source as a stream, which brings it resolved.
    void fetchRelativeSource();

    platform::npapi::NPP m_instance;
    const platform::npapi::NPNetscapeFuncs* m_browser;
    std::unique_ptr<CNSNimbraPlugin> m_control;
    // Compared by address: the browser passes the same record again for a resize.
    const platform::npapi::NPWindow* m_window = nullptr;
    // The last source attribute's value as the tag gave it, undecoded.
    std::string m_writtenSource;
    bool m_awaitingStream = false;
};

} // namespace Parvix
