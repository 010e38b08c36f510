#include "host/ViewerSession.h"

#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "platform/ui/HeadlessUi.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/view/PXMouseFlags.h"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace Parvix::host {

namespace ui = platform::ui;

namespace {

constexpr PXSize kOverviewSize{256, 192};
constexpr int kGap = 16;

std::uint32_t workerCount() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

} // namespace

ViewerSession::ViewerSession(ui::Ui& ui, PXSize size)
    : m_ui(ui), m_main(ui, ui::WindowParent::topLevel(), {40, 40}, size),
      m_overviewWindow(ui, ui::WindowParent::topLevel(), {40 + size.width + kGap, 40},
                       kOverviewSize) {
    m_overviewWindow.setSelectionPen({{255, 0, 0}, ui::PenStyle::Solid}, ui::RasterOp::Copy);
    const auto key = [this](const ui::KeyEvent& event) { onKey(event); };
    const auto close = [this] { m_ui.quit(); };
    m_main.setOwnerHooks(key, close);
    m_overviewWindow.setOwnerHooks(key, close);
}

ViewerSession::~ViewerSession() {
    m_viewer.removeObserver(&m_renders);
    (void)m_overview.setObservedViewer(nullptr);
    (void)m_viewer.setImageStage(nullptr, nullptr);
}

int ViewerSession::show(PXIImageStage& image) {
    if (!m_main.hasWindow() || !m_overviewWindow.hasWindow())
        return Status::PaintFailed;
    int status = m_viewer.initialize(workerCount(), nullptr, PXIResampler::kBiLinear, false);
    if (status != Status::Ok)
        return status;
    m_viewer.addObserver(&m_renders);
    if ((status = m_viewer.setControl(&m_main)) != Status::Ok ||
        (status = m_overview.changeResampleMethod(PXIResampler::kBiLinear)) != Status::Ok ||
        (status = m_overview.setControl(&m_overviewWindow)) != Status::Ok ||
        (status = m_overview.setObservedViewer(&m_viewer)) != Status::Ok)
        return status;
    m_viewer.setMouseMode(PXMouseModePan);
    if ((status = m_viewer.setImageStage(&image, nullptr)) != Status::Ok)
        return status;
    (void)m_main.invalidateRect(nullptr);
    (void)m_overviewWindow.invalidateRect(nullptr);
    return Status::Ok;
}

bool ViewerSession::settle(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const int before = m_renders.renders.load();
        if (PXIPixelCacheFilter* cache = m_viewer.pixelCacheFilter())
            cache->waitUntilIdle();
        (void)m_ui.pumpUntil([] { return true; }, std::chrono::milliseconds(100));
        if (m_renders.renders.load() == before)
            return true;
    }
    return false;
}

bool ViewerSession::writeSnapshot(const std::string& path) const {
    const auto* headless = dynamic_cast<const ui::HeadlessUi*>(&m_ui);
    if (!headless || !m_main.hasWindow())
        return false;
    const PXSize size = m_main.size();
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height),
        &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < size.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < size.width; ++x)
            row[x] = headless->pixel(m_main.window()->id(), {x, y}).rgb();
    }
    cairo_surface_mark_dirty(surface.get());
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void ViewerSession::run() {
    m_ui.run();
}

void ViewerSession::onKey(const ui::KeyEvent& event) {
    if (!event.down)
        return;
    switch (event.key) {
    case 'p':
        m_viewer.setMouseMode(PXMouseModePan);
        break;
    case 'z':
        m_viewer.setMouseMode(PXMouseModeZoomBox);
        break;
    case 'c':
        m_viewer.setMouseMode(PXMouseModeContinuousZoom);
        break;
    case 'o':
        m_viewer.setMouseMode(PXMouseModeZoomOut);
        break;
    case 'f':
        m_viewer.fitToWindow();
        (void)m_main.invalidateRect(nullptr);
        break;
    default:
        break;
    }
}

} // namespace Parvix::host
