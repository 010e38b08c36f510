/*
 * Drives one plug-in instance: setParam collects the page's parameters, open routes the source URL
 * to a format context, creates it and hands its stage to the single-stage viewer, and the
 * navigation, band and command methods then act on whatever stage is shown. setupViewer must run
 * first, since opening refuses without a viewer and control. Each public step's outcome goes to
 * setLastStatus. The destructor detaches the overlay and stage from the viewer before releasing
 * viewer, overlay, control and context, in that order.
 */
#include "plugin/controller/BaseController.h"

#include "core/PXDamagedDataStatus.h"
#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "filters/resample/PXIResampler.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXCoordinateSystemScreen.h"
#include "image/pixel/PXIPixel.h"
#include "platform/jp2kit/DecodeMemory.h"
#include "plugin/context/FormatContextFactory.h"
#include "plugin/context/FormatRouting.h"
#include "plugin/controller/SourceOrigin.h"
#include "plugin/settings/PluginSettings.h"
#include "plugin/ui/MouseOverlay.h"
#include "support/download/SimpleDownloader.h"
#include "support/url/PXPercentCoding.h"
#include "support/util/PXText.h"
#include "viewer/view/PXMouseFlags.h"
#include "wavix/reader/WavixImageReader.h"
#include "wavix/reader/WvxletImageReader.h"

#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <string>

namespace Parvix {

namespace {

// The plug-in's viewer keeps two workers whatever the machine: several instances share a page.
constexpr std::uint32_t kWorkerThreads = 2;
// The overlay events the controller's type carries.
constexpr std::uint32_t kOverlayEventMask = 0x40;

// Status::GeoSystemNamesFile when the stage's coordinate system names a file for the projection
// library to open (the readers keep such text unread, so that it can be told here): it is
// dropped, the position stays, and the image shows without it.
int dropRefusedSystem(PXIImageStage& stage) {
    const PXIGeoCoordinates* geo = stage.geoCoordinates();
    // No geo, no WKT, or WKT that screenCoordinateSystem accepts leaves the stage as it is.
    if (!geo || !geo->wkt() || screenCoordinateSystem(geo->wkt()) == Status::Ok)
        return Status::Ok;
    return statusOf([&] {
        // A copy with the WKT cleared keeps the position and drops only the system text.
        PXIGeoCoordinates kept(*geo);
        kept.setWKT(nullptr);
        // A stage that keeps it all the same still hands it to no import: each screens it.
        (void)stage.setGeoCoordinates(kept);
        return Status::GeoSystemNamesFile;
    });
}

// True for an empty list; false once any value is NaN or infinite.
bool finite(std::initializer_list<double> values) {
    for (const double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

BaseController::BaseController() : Overlay(kOverlayEventMask) {}

BaseController::~BaseController() {
    // The stage leaves the viewer before m_context is reset, since a context may be destroyed only
    // after the viewer has dropped its stage.
    if (m_viewer) {
        if (m_mouseOverlay)
            m_viewer->removeOverlay(m_mouseOverlay.get());
        (void)m_viewer->setImageStage(nullptr, nullptr);
    }
    m_viewer.reset();
    m_mouseOverlay.reset();
    m_control.reset();
    m_context.reset();
}

bool BaseController::isSourceParam(std::string_view name) {
    return equalsIgnoringCase(name, "src") || equalsIgnoringCase(name, "ContentURL") ||
           equalsIgnoringCase(name, "imgSource");
}

// Unknown names are refused and recorded as the last status; a known name never clears that
// status.
int BaseController::setParam(std::string_view name, std::string_view value) {
    if (equalsIgnoringCase(name, "helpURL")) {
        m_helpUrl = value;
    } else if (isSourceParam(name)) {
        // Read as written: a server is sent the escapes the page wrote, and a file's name is its
        // path decoded once. Only the scheme is read decoded and in any case, so that no spelling
        // of one routes elsewhere than the scheme itself (or passes for another).
        const std::optional<std::string> decoded = readWrittenUrl(value);
        // A malformed escape is not returned here: the raw text becomes the URL, and prepareOpen
        // reports the remembered status when open runs.
        m_sourceEscapeStatus = decoded ? Status::Ok : Status::UrlMalformedEscape;
        m_sourceUrl = decoded ? std::string_view(*decoded) : value;
    } else if (equalsIgnoringCase(name, "toolLocation")) {
        // Any other value, empty included, puts the tools at the top.
        if (equalsIgnoringCase(value, "left"))
            m_toolLocation = ToolLeft;
        else if (equalsIgnoringCase(value, "right"))
            m_toolLocation = ToolRight;
        else if (equalsIgnoringCase(value, "bottom"))
            m_toolLocation = ToolBottom;
        else
            m_toolLocation = ToolTop;
    } else if (equalsIgnoringCase(name, "type")) {
        m_mimeType = value;
    } else {
        m_lastStatus = Status::PluginBadSource;
        return Status::PluginBadSource;
    }
    return Status::Ok;
}

// finishOpen runs only when prepareOpen succeeded; either outcome becomes the last status.
int BaseController::open() {
    FormatContextType type = FormatContextNone;
    std::optional<PXUrl> download;
    int status = prepareOpen(type, download);
    if (status == Status::Ok)
        status = finishOpen(type);
    setLastStatus(status);
    return status;
}

int BaseController::prepareOpen(FormatContextType& type, std::optional<PXUrl>& download) {
    // State from any earlier open is cleared before the first check, so a refused open leaves no
    // stale refused sample type or whole-download URL.
    m_openBegun = true;
    m_openStatus = 0;
    m_refusedSampleType = PXSampleTypeNone;
    m_refusedSampleBits = 0;
    m_wholeDownload.reset();
    if (m_sourceEscapeStatus != Status::Ok)
        return m_sourceEscapeStatus;
    if (m_sourceUrl.toString().empty())
        return Status::PluginBadSource;
    if (!m_viewer || !m_control)
        return Status::PluginNoViewer;
    // A relative source would be resolved against whatever folder the process runs in; the host
    // resolves it against its page before it gets here.
    if (m_sourceUrl.kind() == PXUrlRelative)
        return Status::PluginBadSource;
    if (m_embeddingPage && !pageMayOpen(*m_embeddingPage, m_sourceUrl))
        return Status::PluginBadSource;
    // The old stage is detached before the context that owns it is reset.
    if (const int status = m_viewer->setImageStage(nullptr, nullptr))
        return status;
    m_context.reset();
    m_shownStage.reset();
    m_progress.rearm();
    type = selectFormatContextType(m_sourceUrl, m_mimeType.empty() ? nullptr : m_mimeType.c_str());
    if (type == FormatContextNone)
        return Status::PluginBadSource;
    if (type == FormatContextJpeg2000 || type == FormatContextJpip) {
        // The process's decodes share it, whichever instance opened them: the last open's setting
        // holds. Settings that cannot be read leave the default.
        DecodeSettings decode;
        (void)readDecodeSettings(decode);
        // MiB to bytes: a limit of 256 shifts left by 20 to 268435456.
        jp2kit::setDecodeMemory(std::uint64_t(decode.memoryLimitMiB) << 20);
    }
    // A JPEG transport in the server settings turns a Wvxlet source into an image-server one;
    // unreadable settings keep the Wvxlet type.
    if (type == FormatContextWvxlet) {
        ServerSettings settings;
        if (readServerSettings(settings) == Status::Ok &&
            equalsIgnoringCase(settings.transport, "JPEG"))
            type = FormatContextImageServer;
    }
    download = wholeDownloadUrl(type, m_sourceUrl);
    // Remembered so that dropDamagedDownload can remove a damaged whole download from the cache
    // after the open.
    m_wholeDownload = download;
    return Status::Ok;
}

// Acts only for a whole download and a damaged-data status; the URL is then cleared, so a second
// call removes nothing.
void BaseController::dropDamagedDownload(int status) {
    if (!m_wholeDownload || !isDamagedDataStatus(status))
        return;
    (void)SimpleDownloader().removeFromCache(*m_wholeDownload);
    m_wholeDownload.reset();
}

int BaseController::finishOpen(FormatContextType type) {
    std::unique_ptr<ImageFormatContext> context;
    if (const int status = createFormatContext(type, m_sourceUrl, prompts(), context))
        return status;
    return showContext(std::move(context));
}

int BaseController::showContext(std::unique_ptr<ImageFormatContext> context) {
    // Stored before anything can fail, so the context outlives the viewer's hold on its stage
    // until the next open or the destructor.
    m_context = std::move(context);
    // Settings that cannot be read leave the defaults, which serve.
    DownloadSettings limits;
    (void)readDownloadSettings(limits);
    // One limit serves twice: for the context's view downloads and, through the viewer, for the
    // whole wait of one view.
    m_context->setViewTimeLimit(std::chrono::seconds(limits.timeLimitSeconds));
    // The limit is the person's: one view's downloads, the overview's that follow them included,
    // share it rather than take it each in turn.
    if (m_viewer)
        m_viewer->setWaitTimeLimit(std::chrono::seconds(limits.timeLimitSeconds));
    // Only Wvxlet contexts have a reader here; its settings status goes to the last status without
    // ending the open.
    if (WvxletImageReader* reader = m_context->tilePackageReader())
        setLastStatus(applyServerSettings(reader));
    PXIImageStage* stage = m_context->imageStage();
    if (!stage)
        return Status::PluginNoImage;
    // True when a locked image opened without its password, a case the Wavix context has already
    // reported with its own message.
    m_progress.setLockedPartsTold(m_context->lockStatus() != Status::Ok);
    const int refused = dropRefusedSystem(*stage);
    if (const int status = showImage(*stage, m_context->imagelet()))
        return status;
    // The image is shown by now; the first nonzero of the lock, part, refused-system and side-file
    // statuses is returned, in that order.
    if (const int status = m_context->lockStatus())
        return status;
    if (const int status = m_context->partStatus())
        return status;
    return refused != Status::Ok ? refused : stage->leftOutSideFile();
}

// Shows a caller's stage instead of a context's: the context is dropped, and the stage is retained
// in m_shownStage only once the viewer has taken it.
int BaseController::showStage(PXIImageStage& stage) {
    int status = Status::PluginNoViewer;
    if (m_viewer && m_control) {
        m_context.reset();
        m_shownStage.reset();
        m_refusedSampleType = PXSampleTypeNone;
        m_refusedSampleBits = 0;
        m_progress.setLockedPartsTold(false);
        const int refused = dropRefusedSystem(stage);
        status = showImage(stage, nullptr);
        if (status == Status::Ok) {
            m_shownStage.assign(&stage);
            status = refused != Status::Ok ? refused : stage.leftOutSideFile();
        }
    }
    setLastStatus(status);
    return status;
}

int BaseController::showImage(PXIImageStage& stage, PXIImagelet* imagelet) {
    // On failure the viewer's status is returned; for an unsupported sample type the type and the
    // first band's bits are kept.
    if (const int status = m_viewer->setImageStage(&stage, imagelet)) {
        if (status == Status::FilterUnsupportedSampleType) {
            m_refusedSampleType = stage.sampleType();
            const PXIPixel* layout = stage.pixelProps();
            const std::uint32_t bits = layout && layout->numBands() > 0 ? layout->sample(0).bits() : 0;
            // Bits are kept only when fewer than the type holds: a 12-bit first band of a 2-byte
            // type gives 12, a full 16 gives 0.
            m_refusedSampleBits = bits < 8u * sampleTypeBytes(m_refusedSampleType) ? bits : 0;
        }
        return status;
    }
    // Once the stage is set, the background comes from the image, the control repaints, bands are
    // chosen afresh and the overlay takes the new image.
    if (const int status = m_viewer->useImageBackgroundPixel())
        return status;
    (void)m_control->invalidateRect(nullptr);
    initialBandChoice(stage.pixelProps(), m_colorFlag, m_bandMap);
    if (m_mouseOverlay)
        return m_mouseOverlay->setImage(stage);
    return Status::Ok;
}

// Colour for a palette image or for three or more non-alpha bands, unless the base scheme is gray;
// no pixel description gives gray. Example: RGBA maps to bands 0, 1, 2; one band, or two non-gray
// bands, map to 0, 0, 0.
void BaseController::initialBandChoice(const PXIPixel* pixel, bool& colour,
                                       std::array<std::uint16_t, 3>& map) {
    colour = false;
    if (pixel && pixel->baseColorScheme() != PXColorSchemeGray)
        colour =
            pixel->baseColorScheme() == PXColorSchemePalette || pixel->numBandsWithoutAlpha() >= 3;
    map = colour ? std::array<std::uint16_t, 3>{0, 1, 2} : std::array<std::uint16_t, 3>{0, 0, 0};
}

void BaseController::resetBandChoice() {
    const PXIImageStage* stage = imageStage();
    initialBandChoice(stage ? stage->pixelProps() : nullptr, m_colorFlag, m_bandMap);
}

// Changes nothing and returns false when no stage is shown or any index is not below the non-alpha
// band count: with three bands, {0, 2, 3} is refused.
bool BaseController::setBandChoice(const std::array<std::uint16_t, 3>& map, bool colour) {
    const PXIImageStage* stage = imageStage();
    const PXIPixel* pixel = stage ? stage->pixelProps() : nullptr;
    if (!pixel)
        return false;
    for (const std::uint16_t band : map)
        if (band >= pixel->numBandsWithoutAlpha())
            return false;
    m_bandMap = map;
    m_colorFlag = colour;
    return true;
}

void BaseController::refresh() {
    if (!m_control)
        return;
    m_control->invalidateContent();
    (void)m_control->invalidateRect(nullptr);
}

void BaseController::showFullImage() {
    if (!m_viewer)
        return;
    m_viewer->fitToWindow();
    refresh();
}

void BaseController::navigateTo(double xCenter, double yCenter, double scale) {
    // !(scale > 0.0) refuses NaN as well as zero and negative scales.
    if (!m_viewer || !finite({xCenter, yCenter, scale}) || !(scale > 0.0))
        return;
    m_viewer->setView({xCenter, yCenter}, scale);
    if (m_control)
        (void)m_control->invalidateRect(nullptr);
}

void BaseController::showPartialImage(double left, double top, double right, double bottom) {
    if (!m_viewer || !m_control || !m_viewer->hasImage() || !finite({left, top, right, bottom}))
        return;
    // A part of no width or height would divide by zero below.
    if (!(right > left) || !(bottom > top))
        return;
    const PXSize window = m_control->size();
    const double gx = window.width / (double(m_viewer->imageWidth()) * (right - left));
    const double gy = window.height / (double(m_viewer->imageHeight()) * (bottom - top));
    const double g = std::min(gx, gy);
    // A zero-sized window gives 0, and an image of zero size gives infinity or NaN; either leaves
    // the view as it is.
    if (!(g > 0.0) || !std::isfinite(g))
        return;
    // Rounded down to a power of two so the whole part fits: a part 1000 image pixels wide in an
    // 800-pixel window gives g 0.8, log2 about -0.32, floor -1, magnification 0.5.
    const double magnification = std::exp2(std::floor(std::log(g) / std::log(2.0)));
    m_viewer->setView({(left + right) * 0.5, (top + bottom) * 0.5}, magnification);
    (void)m_control->invalidateRect(nullptr);
}

void BaseController::setMode(int mode) {
    if (!m_viewer)
        return;
    int mouseMode = PXMouseModeNone;
    // Both the plain numbers 0 to 3 and the command codes select the same modes; Measure has only
    // its command code, and any other value sets PXMouseModeNone.
    switch (mode) {
    case 0:
    case PluginCommand::Pan:
        mouseMode = PXMouseModePan;
        break;
    case 1:
    case PluginCommand::ZoomIn:
        mouseMode = PXMouseModeZoomBox;
        break;
    case 2:
    case PluginCommand::ZoomOut:
        mouseMode = PXMouseModeZoomOut;
        break;
    case 3:
    case PluginCommand::ContinuousZoom:
        mouseMode = PXMouseModeContinuousZoom;
        break;
    case PluginCommand::Measure:
        mouseMode = PXMouseModeMeasure;
        break;
    default:
        break;
    }
    m_viewer->setMouseMode(mouseMode);
}

int BaseController::runCommand(int command) {
    // Commands return Ok whatever their work did, and those that report record it as the last
    // status; only Help returns its own status, and unknown codes give OutOfRange.
    switch (command) {
    case PluginCommand::Pan:
    case PluginCommand::ZoomIn:
    case PluginCommand::ZoomOut:
    case PluginCommand::Measure:
    case PluginCommand::ContinuousZoom:
        setMode(command);
        return Status::Ok;
    case PluginCommand::FitImage:
        showFullImage();
        return Status::Ok;
    case PluginCommand::FullScreen:
        setLastStatus(toggleFullScreen());
        return Status::Ok;
    case PluginCommand::Refresh:
        // The menu offers it with the other entries; the view repaints by itself.
        return Status::Ok;
    case PluginCommand::ClearSegments:
        clearSegments();
        return Status::Ok;
    case PluginCommand::CoordinateInformation:
        runCoordinateInformation();
        return Status::Ok;
    case PluginCommand::CoordinateOptions:
        runCoordinateOptions();
        return Status::Ok;
    case PluginCommand::Print:
        (void)printScene();
        return Status::Ok;
    case PluginCommand::SaveAs:
        saveAs();
        return Status::Ok;
    case PluginCommand::ImageProperties:
        runImageProperties();
        return Status::Ok;
    case PluginCommand::ServerOptions:
        runServerOptions();
        return Status::Ok;
    case PluginCommand::About:
        (void)showAbout();
        return Status::Ok;
    case PluginCommand::Help:
        return showHelp();
    default:
        return Status::OutOfRange;
    }
}

int BaseController::readServerSettings(ServerSettings& settings) {
    // The qualified name calls the namespace-level function, not this member.
    return Parvix::readServerSettings(settings);
}

int BaseController::readMeasureSettings(MeasureSettings& settings) {
    return Parvix::readMeasureSettings(settings);
}

void BaseController::runImageProperties() {
    setLastStatus(showImageProperties());
}

void BaseController::runCoordinateInformation() {
    setLastStatus(showCoordinateInfo());
}

void BaseController::runCoordinateOptions() {
    // The readout is cleared before the dialog, and the overlay reloads what the dialog may have
    // changed; each status goes to setLastStatus.
    updateReadout({});
    setLastStatus(showCoordinateOptions());
    if (m_mouseOverlay)
        setLastStatus(m_mouseOverlay->reloadSettings());
}

void BaseController::runServerOptions() {
    int status = showServerOptions();
    if (status == Status::Ok && m_context)
        status = applyServerSettings(m_context->tilePackageReader());
    setLastStatus(status);
}

void BaseController::clearSegments() {
    if (m_mouseOverlay)
        m_mouseOverlay->clearPoints();
}

int BaseController::applyServerSettings(WvxletImageReader* reader) {
    // WX2 readers and contexts without a reader are left as they are; only a failed settings read
    // is returned, and the setters' results are dropped.
    if (!reader || reader->wx2Reader())
        return Status::Ok;
    ServerSettings settings;
    if (const int status = readServerSettings(settings))
        return status;
    (void)reader->setQualityThreshold(settings.qualityThreshold);
    (void)reader->setTargetSize(settings.targetSize);
    return Status::Ok;
}

int BaseController::setupViewer(std::unique_ptr<PXIControl> control) {
    m_control = std::move(control);
    int status = Status::Ok;
    m_viewer.reset(new (std::nothrow) PXISingleImageStageViewer);
    // Set before the viewer is checked, so the progress chain holds even when a later step fails.
    m_progress.setNext(m_progressListener);
    // Each step runs only if the one before succeeded: initialize with two workers and
    // nearest-neighbour resampling, viewer to control, control to viewer, then the overlay.
    if (!m_viewer)
        status = Status::NoMemory;
    else if ((status = m_viewer->initialize(kWorkerThreads, &m_progress,
                                            PXIResampler::kNearestNeighbor, true)) == Status::Ok &&
             (status = m_viewer->setControl(m_control.get())) == Status::Ok &&
             (status = m_control->setViewer(m_viewer.get())) == Status::Ok) {
        m_mouseOverlay.reset(new (std::nothrow) MouseOverlay(*this));
        if (!m_mouseOverlay)
            status = Status::NoMemory;
        else
            m_viewer->addOverlay(m_mouseOverlay.get());
    }
    setLastStatus(status);
    return status;
}

} // namespace Parvix
