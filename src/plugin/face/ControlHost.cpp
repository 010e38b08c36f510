#include "plugin/face/ControlHost.h"

#include "core/PXStatus.h"
#include "platform/ui/HeadlessUi.h"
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
    if (m_controller->viewer())
        m_controller->viewer()->removeObserver(&m_renders);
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
        return Status::PluginNoViewer;
    const int status = m_controller->createWindows(*m_window);
    if (status == Status::Ok)
        m_controller->viewer()->addObserver(&m_renders);
    return status;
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

bool ControlHost::settle(std::chrono::milliseconds limit) {
    auto* headless = dynamic_cast<ui::HeadlessUi*>(&m_ui);
    // Headless, the loop runs only when pumped, so it runs until nothing is left; with a display
    // it runs a while each round, as the host's own loop would.
    const auto pump = [&] {
        if (headless)
            headless->pumpUntilIdle();
        else
            (void)m_ui.pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    pump();
    // A whole download of the open runs on its own thread; its end comes through the loop.
    while (m_controller->opening() && std::chrono::steady_clock::now() < end)
        (void)m_ui.pumpUntil([this] { return !m_controller->opening(); },
                             std::chrono::milliseconds(100));
    while (std::chrono::steady_clock::now() < end) {
        const int before = m_renders.renders.load();
        PXIPixelCacheFilter* cache = nullptr;
        if (PXISingleImageStageViewer* viewer = m_controller->viewer())
            cache = viewer->pixelCacheFilter();
        // A download that keeps coming (a slow server's) ends the wait at the limit too.
        if (cache && !cache->waitUntilIdle(end))
            return false;
        pump();
        // A job the last round queued (a download, say) is still to be heard from.
        if (m_renders.renders.load() == before && !(cache && cacheHasJobs(*cache)))
            return true;
    }
    return false;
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

void ControlHost::settleForDraw(std::chrono::milliseconds limit) {
    if (m_ui.headless()) {
        (void)settle(limit);
    } else {
        waitForTiles(kTileWaitLimit);
        // The tiles that came while this thread waited are in the cache, but only a paint of the
        // container's loop would put them in the picture drawTo copies: the view is read again.
        if (PXIHWNDControl* control = m_controller->windowControl())
            (void)control->updatePicture();
    }
    const PXISingleImageStageViewer* viewer = m_controller->viewer();
    const PXIPixelCacheFilter* cache = viewer ? viewer->pixelCacheFilter() : nullptr;
    if (!m_controller->hasImage() || !cache || cache->viewComplete())
        m_drawnView = DrawnView::Whole;
    else
        m_drawnView = cacheHasJobs(*cache) ? DrawnView::StillLoading : DrawnView::StoppedShort;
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
