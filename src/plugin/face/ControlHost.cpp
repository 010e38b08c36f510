#include "plugin/face/ControlHost.h"

#include "core/PXStatus.h"
#include "viewer/cache/PXIPixelCacheBusy.h"
#include "viewer/window/PXIHWNDControl.h"

#include <algorithm>
#include <thread>

namespace Parvix {

namespace ui = platform::ui;

namespace {

// What the control's window shows where no picture is yet.
constexpr ui::Colour kBackground{255, 255, 255};
// Long enough for the tiles of a view to be decoded, short enough not to hang a container whose
// loop a download's prompt waits on.
constexpr std::chrono::seconds kTileWaitLimit{10};

} // namespace

ControlHost::ControlHost(ui::Ui& ui) : m_ui(ui), m_controller(std::make_unique<WinController>(ui)) {
    // Embedded in a page nobody named yet: no local file opens until the face names a local page.
    m_controller->setEmbeddingPage({});
}

ControlHost::~ControlHost() {
    m_controller.reset();
    m_window.reset();
}

int ControlHost::createWindow(std::uint64_t parent, ui::Rect rect) {
    const ui::WindowParent where = parent != 0 && !m_ui.headless()
                                       ? ui::WindowParent::foreign(parent)
                                       : ui::WindowParent::topLevel();
    m_window = m_ui.createWindow(where, {rect.left, rect.top},
                                 {std::max(1, rect.width()), std::max(1, rect.height())}, *this);
    if (!m_window)
        return m_ui.lastWindowLackedMemory() ? Status::NoMemory : Status::PluginNoViewer;
    return m_controller->createWindows(*m_window);
}

void ControlHost::setRect(ui::Rect rect) {
    if (m_window)
        m_window->setGeometry({rect.left, rect.top},
                              {std::max(1, rect.width()), std::max(1, rect.height())});
}

void ControlHost::onPaint(ui::DrawContext& dc, ui::Rect update) {
    dc.fillRect(update, kBackground);
    const bool first = !m_painted;
    m_painted = true;
    if (m_paintHook && m_window)
        m_ui.post(m_window->id(), [this, first] {
            if (m_paintHook)
                m_paintHook(first);
        });
}

void ControlHost::onSize(ui::Size size) {
    m_controller->onSize(size.width, size.height);
}

void ControlHost::waitForTiles(std::chrono::milliseconds limit) const {
    PXISingleImageStageViewer* viewer = m_controller->viewer();
    PXIPixelCacheFilter* cache = viewer ? viewer->pixelCacheFilter() : nullptr;
    // Polled, not waited on: a job that needs the UI thread (a password prompt for a download)
    // cannot end while this thread waits, so the wait must end on its own.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (cache && cacheHasJobs(*cache) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

WaitEnd ControlHost::drawWaitEnd() const {
    const WaitEnd end = std::chrono::steady_clock::now() + kHeadlessDrawLimit;
    return m_deadline ? std::min(end, *m_deadline) : end;
}

void ControlHost::settleForDraw(WaitEnd end) {
    if (m_ui.headless()) {
        (void)settleView(m_ui, *m_controller, end);
    } else {
        waitForTiles(kTileWaitLimit);
        // The tiles that came while this thread waited are in the cache, but only a paint of the
        // container's loop would put them in the picture drawTo copies: the view is read again.
        if (PXIHWNDControl* control = m_controller->windowControl())
            (void)control->updatePicture();
    }
    m_drawnView = viewLacks(*m_controller);
}

void ControlHost::drawTo(ui::DrawContext& target, ui::Point at, ui::Size size) const {
    const PXIHWNDControl* control = m_controller->windowControl();
    const ui::Picture picture = control ? control->picture() : ui::Picture{};
    // The image area is smaller than the plug-in's (the tool bar and status bar take the rest):
    // what the picture leaves of the bounds shows the background, and nothing goes past them.
    target.fillRect(ui::Rect::of(at, size), kBackground);
    if (!picture.bits)
        return;
    target.blit(picture,
                ui::Rect::of(at, {std::min(picture.width, size.width),
                                  std::min(picture.height, size.height)}),
                {0, 0});
}

} // namespace Parvix
