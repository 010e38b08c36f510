#pragma once

#include "platform/ui/DrawContext.h"
#include "platform/ui/Ui.h"
#include "plugin/controller/WinController.h"
#include "plugin/face/ControlHost.h"

#include <chrono>
#include <cstdint>

namespace Parvix {

// The control of one NPAPI instance: the control's window in the browser's window and the
// controller over it. Unlike the COM-style control it does not open its image at the first
// paint: the shell opens it once the source is known to be absolute. UI thread only.
class CNSNimbraPlugin final {
public:
    explicit CNSNimbraPlugin(platform::ui::Ui& ui);
    CNSNimbraPlugin(const CNSNimbraPlugin&) = delete;
    CNSNimbraPlugin& operator=(const CNSNimbraPlugin&) = delete;

    WinController& controller() { return m_host.controller(); }

    // The control's window at (0, 0) and `size` in the browser's window `parent`, then the
    // controller's windows in it; ControlHost::createWindow's status.
    [[nodiscard]] int createControlWindow(std::uint64_t parent, platform::ui::Size size);
    // The control's window and the controller's windows take the new size.
    void resize(platform::ui::Size size);

    // The current picture at `at` in `target`: headless once the view has settled (bounded: a
    // printer cannot wait for a server that never answers); with a display once the tiles under
    // way are in, without running a loop in which the browser could destroy the instance.
    void print(platform::ui::DrawContext& target, platform::ui::Point at, platform::ui::Size size);
    // What the view lacked when the last print took its picture.
    DrawnView drawnView() const { return m_host.drawnView(); }
    // The host's deadline for the waits of headless prints (ControlHost::setSettleLimit).
    void setSettleLimit(std::chrono::seconds limit) { m_host.setSettleLimit(limit); }
    // When the wait of a headless print that starts now ends (ControlHost::drawWaitEnd).
    WaitEnd printWaitEnd() const { return m_host.drawWaitEnd(); }

private:
    void onDraw(bool first);

    ControlHost m_host;
    platform::ui::Size m_size;
};

} // namespace Parvix
