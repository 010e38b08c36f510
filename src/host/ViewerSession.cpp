/*
 * Hosts the plug-in's controller in a top-level frame window and drives an overview viewer in a
 * second window placed beside it. The constructor makes the overview window. start() must then
 * succeed, because openSource, openFile, showStage and settle dereference the controller it makes.
 * Every open ends in openEnded, either at once or later through the controller's open-ended hook,
 * and openEnded hooks the overview to the controller's viewer through followView. The viewer's
 * workers report tile failures to m_loadFailures, which posts them to the UI thread for
 * showLoadFailure. Headless, writeSnapshot copies the control window's pixels into a cairo image
 * and writes it as a PNG.
 */
#include "host/ViewerSession.h"

#include "core/PXSideFileStatus.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "filters/resample/PXIResampler.h"
#include "host/ImageFileOpener.h"
#include "host/SnapshotFile.h"
#include "host/SourceFailure.h"
#include "host/SourceUrl.h"
#include "host/WindowPlacement.h"
#include "platform/ui/HeadlessUi.h"
#include "plugin/controller/BaseController.h"
#include "plugin/controller/ViewSettle.h"
#include "plugin/resources/PluginStrings.h"
#include "support/util/PXShownText.h"
#include "viewer/cache/PXIPixelCacheBusy.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string_view>

namespace Parvix::host {

namespace ui = platform::ui;

namespace {

constexpr PXSize kOverviewSize{256, 192};
constexpr int kGap = 16;
constexpr ui::Point kMainPosition{40, 40};
constexpr ui::Colour kFrameBackground{128, 128, 128};

// Beside the main window, never over its title bar or tool bar, which the overview would cover
// whenever it is raised.
PXPoint overviewPosition(const ui::Ui& ui, PXSize mainSize) {
    // mainSize and kOverviewSize are client sizes, which placeBeside frames itself; the overview
    // is placed against the screen area of no particular window.
    const ui::Point at =
        placeBeside(kMainPosition, {mainSize.width, mainSize.height},
                    {kOverviewSize.width, kOverviewSize.height}, ui.screenArea(ui::NoWindow), kGap);
    return {at.x, at.y};
}

} // namespace

// The overview window is made here, before the frame, and whether it failed for want of memory is
// recorded at once, so start() can tell NoMemory from PaintFailed later.
ViewerSession::ViewerSession(ui::Ui& ui, PXSize size)
    : m_ui(ui), m_size(size), m_loadFailures([this](int status, bool download) {
          // Workers start only once the windows are made, and stop before they go.
          m_ui.post(m_frame->id(), [this, status, download] { showLoadFailure(status, download); });
      }),
      m_overviewWindow(ui, ui::WindowParent::topLevel(), overviewPosition(ui, size), kOverviewSize),
      m_overviewLackedMemory(!m_overviewWindow.hasWindow() && ui.lastWindowLackedMemory()) {
    m_overviewWindow.setSelectionPen({{255, 0, 0}, ui::PenStyle::Solid}, ui::RasterOp::Copy);
    m_overviewWindow.setOwnerHooks([this](const ui::KeyEvent& event) { onKey(event); },
                                   [this] { m_ui.quit(); });
}

// The overview is detached from the viewer and its window before the controller that owns the
// viewer goes. The controller goes before the frame that its windows were made in. m_loadFailures,
// declared before the controller, outlives the workers that report to it.
ViewerSession::~ViewerSession() {
    (void)m_overview.setObservedViewer(nullptr);
    (void)m_overview.setControl(nullptr);
    m_controller.reset();
    m_frame.reset();
}

// The frame is made before the overview's failure is reported, so a missing frame wins when both
// failed.
int ViewerSession::start() {
    m_frame = m_ui.createWindow(ui::WindowParent::topLevel(), kMainPosition,
                                {m_size.width, m_size.height}, *this);
    if (!m_frame)
        return m_ui.lastWindowLackedMemory() ? Status::NoMemory : Status::PaintFailed;
    if (!m_overviewWindow.hasWindow())
        return m_overviewLackedMemory ? Status::NoMemory : Status::PaintFailed;
    m_controller = std::make_unique<WinController>(m_ui);
    // The listener is set before createWindows, so a load failure from the first windows already
    // reaches m_loadFailures.
    m_controller->setProgressListener(&m_loadFailures);
    // openEnded runs before the host's hook, so the overview already follows the image when the
    // host, say, navigates to its view.
    m_controller->setOpenEndedHook([this](int status) {
        openEnded(status);
        if (m_openEndedHook)
            m_openEndedHook(status);
    });
    if (const int status = m_controller->createWindows(*m_frame))
        return status;
    setTitles({});
    m_controller->windowControl()->setOwnerHooks(
        [this](const ui::KeyEvent& event) { onKey(event); }, [this] { m_ui.quit(); });
    return Status::Ok;
}

// Only a failure to set "src" stops the open; a refused "type" is ignored and the open goes on.
int ViewerSession::openSource(const std::string& url, const std::string& mimeType) {
    if (const int status = m_controller->setParam("src", url))
        return status;
    if (!mimeType.empty())
        (void)m_controller->setParam("type", mimeType);
    const int status = m_controller->open();
    // An open that ended at once, in success or failure, is ended here as a pending one would be
    // through the hook.
    if (status != Status::PluginOpenPending) {
        openEnded(status);
        return status;
    }
    if (!m_ui.headless())
        return status;
    // Without a display nothing else is to be done meanwhile; the end of the wait ends the open
    // (openEnded tells its status).
    (void)awaitOpen(m_ui, *m_controller, m_deadline);
    // awaitOpen's own answer is dropped; openEnded, called when the wait ends, stored the status
    // returned here.
    return m_openStatus;
}

void ViewerSession::openEnded(int status) {
    m_openStatus = status;
    // followView's failure is dropped here; nothing is followed until an image shows.
    if (m_controller->hasImage())
        (void)followView();
}

int ViewerSession::showStage(PXIImageStage& image) {
    // Shown without its coordinate system or its world file, the image is followed as any other.
    const int status = m_controller->showStage(image);
    // A stage shown without its side files still shows, so those statuses go on to followView; any
    // other failure returns without following.
    if (status != Status::Ok && status != Status::GeoSystemNamesFile &&
        !Status::isLeftOutSideFile(status))
        return status;
    if (const int followed = followView())
        return followed;
    // A followView failure wins. Otherwise a side-file status still reaches the caller, which can
    // tell the image shows only in part.
    return status;
}

int ViewerSession::openFile(const std::string& fileOrUrl, std::string* libraryText) {
    // showOpenMessage compares the controller's count with this to tell whether the open showed
    // its own message.
    m_messagesBeforeOpen = m_controller->messagesShown();
    m_sourceOrigin = statusOriginOf(fileOrUrl);
    if (isUrl(fileOrUrl))
        return openSource(fileOrUrl, {});
    if (const int status = checkImageFile(fileOrUrl))
        return status;
    const FileKind kind = fileKindOf(fileOrUrl);
    // These four kinds go through the program's own opener and never reach openSource.
    if (kind == FileKind::Tiff || kind == FileKind::Jpeg || kind == FileKind::Png ||
        kind == FileKind::Bmp) {
        StageRef<PXIImageStage> image;
        if (const int status = openImageFile(fileOrUrl, image, libraryText))
            return status;
        // The plug-in names the image by its source (Image Properties, Save As, Print), as it
        // does for a file it opened itself.
        if (const int status = m_controller->setParam("src", sourceUrl(fileOrUrl)))
            return status;
        return showStage(*image);
    }
    // The plug-in routes a file by its type when its name does not say it.
    std::string mimeType;
    // Other kinds get no type and are routed by their name alone.
    if (kind == FileKind::Wavix)
        mimeType = "image/x-wavix-image";
    else if (kind == FileKind::Jpeg2000)
        mimeType = "image/jpeg2000";
    // A relative path is made absolute here, where the person typed it.
    return openSource(sourceUrl(fileOrUrl), mimeType);
}

void ViewerSession::showLoadFailure(int status, bool download) {
    constexpr std::string_view kDownload = "The image stops at the detail already received; the "
                                           "rest of it could not be downloaded: ";
    constexpr std::string_view kRead = "Parts of the image could not be read and are not shown: ";
    const std::string_view lead = download ? kDownload : kRead;
    // The lead fills the start of the fixed 1024-character buffer, and statusTextInto writes the
    // status words into the rest. The message spans exactly lead plus words.
    const std::span<char> text(m_failureText);
    std::copy(lead.begin(), lead.end(), text.begin());
    const std::string_view words = statusTextInto(
        text.subspan(lead.size()), status, download ? PXStatusOrigin::Server : m_sourceOrigin);
    const std::string_view message(text.data(), lead.size() + words.size());
    try {
        (void)m_ui.messageBox(m_frame ? m_frame->id() : ui::NoWindow, "Tellura", message,
                              ui::MessageButtons::Ok);
    } catch (const std::bad_alloc&) {
        // No memory for the message's window: standard error, unbuffered, takes none.
        std::fputs(text.data(), stderr);
        std::fputc('\n', stderr);
    }
}

void ViewerSession::showOpenFailure(const std::string& text) {
    showOpenMessage(PluginString::OpenFailedTitle, text);
}

void ViewerSession::showShownInPart(const std::string& text) {
    showOpenMessage(PluginString::ShownInPartTitle, text);
}

void ViewerSession::showOpenMessage(int title, const std::string& text) {
    // The open's own message (a LiDAR file, a locked image) already told why.
    if (m_controller && m_controller->messagesShown() != m_messagesBeforeOpen)
        return;
    (void)m_ui.messageBox(m_frame ? m_frame->id() : ui::NoWindow, pluginString(title),
                          shownText(text), ui::MessageButtons::Ok);
}

int ViewerSession::followView() {
    // Each step runs only if the one before gave Ok, so the first failure is the one returned.
    int status = m_overview.changeResampleMethod(PXIResampler::kBiLinear);
    if (status == Status::Ok)
        status = m_overview.setControl(&m_overviewWindow);
    if (status == Status::Ok)
        status = m_overview.setObservedViewer(m_controller->viewer());
    (void)m_overviewWindow.invalidateRect(nullptr);
    return status;
}

bool ViewerSession::settle() {
    return settleView(m_ui, *m_controller, m_deadline);
}

bool ViewerSession::viewComplete() const {
    // Each link may be missing; any missing link answers false.
    const PXISingleImageStageViewer* viewer = m_controller ? m_controller->viewer() : nullptr;
    const PXIPixelCacheFilter* cache = viewer ? viewer->pixelCacheFilter() : nullptr;
    return cache && cache->viewComplete();
}

bool ViewerSession::loading() const {
    const PXISingleImageStageViewer* viewer = m_controller ? m_controller->viewer() : nullptr;
    const PXIPixelCacheFilter* cache = viewer ? viewer->pixelCacheFilter() : nullptr;
    return cache && cacheHasJobs(*cache);
}

std::string ViewerSession::writeSnapshot(const std::string& path) const {
    // Pixels can be read back only from the headless UI, so a display run always answers with
    // words.
    const auto* headless = dynamic_cast<const ui::HeadlessUi*>(&m_ui);
    const PXIHWNDControl* control = m_controller ? m_controller->windowControl() : nullptr;
    if (!headless || !control || !control->hasWindow())
        return "there is no picture without a window";
    // The window kept a smaller picture than the view it shows: the rest would be black.
    if (control->window()->lacksMemory())
        return statusText(Status::NoMemory);
    const PXSize size = control->size();
    // The surface is destroyed on every return through the unique_ptr's deleter.
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height),
        &cairo_surface_destroy);
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS)
        return cairoFailureWords(status);
    // cairo requires a flush before its data is written directly, and mark_dirty after.
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < size.height; ++y) {
        // The offset is computed in ptrdiff_t. For example, y = 600 with stride 4096 gives byte
        // 2457600, and a larger image cannot overflow int arithmetic here.
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < size.width; ++x)
            row[x] = headless->pixel(control->window()->id(), {x, y}).rgb();
    }
    cairo_surface_mark_dirty(surface.get());
    return writeSnapshotPng(surface.get(), path);
}

void ViewerSession::setTitles(const std::string& name) {
    // Emptiness is judged after shownText. "map.tif" gives "map.tif - Tellura" and "Overview of
    // map.tif - Tellura"; an empty name gives "Tellura" and "Overview - Tellura".
    const std::string shown = shownText(name);
    if (m_frame)
        m_frame->setTitle(shown.empty() ? std::string("Tellura") : shown + " - Tellura");
    if (m_overviewWindow.hasWindow())
        m_overviewWindow.window()->setTitle(shown.empty() ? std::string("Overview - Tellura")
                                                          : "Overview of " + shown + " - Tellura");
}

void ViewerSession::run() {
    m_ui.run();
}

void ViewerSession::onPaint(ui::DrawContext& dc, ui::Rect update) {
    dc.fillRect(update, kFrameBackground);
}

void ViewerSession::onSize(ui::Size size) {
    // A resize that arrives before start() made the controller is dropped.
    if (m_controller)
        m_controller->onSize(size.width, size.height);
}

void ViewerSession::onClose() {
    m_ui.quit();
}

void ViewerSession::onKey(const ui::KeyEvent& event) {
    // The frame and, through the owner hooks, both plug-in windows route here. Key releases are
    // ignored, and so are key presses that arrive before start().
    if (!event.down || !m_controller)
        return;
    switch (event.key) {
    case 'p':
        (void)m_controller->runCommand(PluginCommand::Pan);
        break;
    case 'z':
        (void)m_controller->runCommand(PluginCommand::ZoomIn);
        break;
    case 'c':
        (void)m_controller->runCommand(PluginCommand::ContinuousZoom);
        break;
    case 'o':
        (void)m_controller->runCommand(PluginCommand::ZoomOut);
        break;
    case 'f':
        (void)m_controller->runCommand(PluginCommand::FitImage);
        break;
    default:
        break;
    }
}

} // namespace Parvix::host
