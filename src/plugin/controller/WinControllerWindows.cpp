/*
 * Builds and lays out the controller's status bar, handles keys and the context menu, and fills
 * the coordinate read-out. It also manages the floating feedback pane and image-properties dialog,
 * and switches full screen on and off. Full screen moves the control's window into a frame window,
 * and leaving moves it back under the parent. The floating windows are then remade, so that they
 * take their owner from paneOwner again. Keys reach onKeyDown either from the control or from the
 * full-screen frame through onControlKey. m_isFullScreen, m_statusBar and m_feedbackPane are
 * shared by most of these methods, and every use checks them first.
 */
#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"
#include "image/georef/PXSpatialReference.h"
#include "platform/ui/VirtualKeys.h"
#include "plugin/resources/PluginMenus.h"
#include "plugin/resources/PluginStrings.h"
#include "support/util/PXCFormat.h"
#include "support/util/PXShownText.h"
#include "viewer/view/PXMouseFlags.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

namespace Parvix {

namespace ui = platform::ui;

namespace {

// The read-out's texts are cut to what the panes' 64-byte buffers held.
constexpr std::size_t kReadoutBytes = 63;

// The status bar's panes, in order, and the sample that sizes each.
enum StatusPane : std::size_t {
    // These indices follow the order of kPaneSamples and of the bar's panes; updateReadout writes
    // each pane by its index.
    PaneLatLong = 0,
    PaneMgrs = 1,
    PanePixels = 2,
    PaneNative = 3,
    PaneLength = 4,
};
constexpr std::array kPaneSamples{
    PluginString::StatusLatLongSample, PluginString::StatusMgrsSample,
    PluginString::StatusPixelsSample,  PluginString::StatusNativeSample,
    PluginString::StatusLengthSample,
};

// The name of a length's unit code; code 5 names the unit of the image's own coordinate system.
std::string readoutUnitName(int unit, const PXISingleImageStageViewer* viewer) {
    // Codes 0 to 4 index this array directly, so code 3 gives the meters string. Any other code
    // gives an empty name unless it is UnitCode::Native.
    static constexpr std::array kUnitNames{PluginString::UnitFeet, PluginString::UnitImagePixels,
                                           PluginString::UnitKilometers, PluginString::UnitMeters,
                                           PluginString::UnitMiles};
    if (unit >= 0 && unit < int(kUnitNames.size()))
        return std::string(pluginString(kUnitNames[std::size_t(unit)]));
    // The native unit needs a viewer showing an image; without one the length is shown with no
    // unit name.
    if (unit != UnitCode::Native || !viewer || !viewer->hasImage())
        return {};
    const PXIGeoCoordinates* geo = viewer->geoCoordinates();
    if (!geo || !geo->wkt())
        return {};
    // The zeroed buffer bounds the name at 63 characters plus its terminator. A failing
    // wktUnitName gives an empty name.
    std::array<char, 64> name{};
    if (wktUnitName(geo->wkt(), name.data(), name.size()) != Status::Ok)
        return {};
    // The unit's name is the file's or the server's word.
    return shownText(name.data());
}

} // namespace

void WinController::createStatusBar() {
    // Without a parent no bar is made, and every later use of m_statusBar checks for it.
    if (!m_parent)
        return;
    std::vector<std::string> samples;
    for (const int id : kPaneSamples)
        samples.emplace_back(pluginString(id));
    m_statusBar = m_ui.createStatusBar(m_parent->id(), samples);
}

// Places the bar across the bottom kStatusBarHeight of `area` and shrinks `area` in place, so the
// caller lays out the image area in what remains.
void WinController::placeStatusBar(ui::Rect& area) {
    if (!m_statusBar)
        return;
    m_statusBar->setGeometry({area.left, area.bottom - kStatusBarHeight},
                             {area.width(), kStatusBarHeight});
    m_statusBar->invalidate();
    // A parent shorter than the bar leaves the image area no height, never a negative one.
    area.bottom = std::max(area.top, area.bottom - kStatusBarHeight);
}

void WinController::refreshAll() {
    if (control())
        (void)control()->invalidateRect(nullptr);
    if (m_toolBar)
        m_toolBar->refreshLayout();
    if (m_statusBar)
        m_statusBar->invalidate();
}

// Only key-downs count. onKeyDown runs first, so Esc in full screen both cancels the gesture and
// then leaves full screen.
void WinController::onControlKey(const ui::KeyEvent& event) {
    if (!event.down)
        return;
    const int key = ui::virtualKeyOf(event.key);
    const bool control = (event.flags & ui::MouseFlag::Control) != 0;
    const bool shift = (event.flags & ui::MouseFlag::Shift) != 0;
    onKeyDown(key, control, shift);
    // Esc in the frame also leaves full screen; in the page it only ends a gesture.
    if (key == ui::VirtualKey::Escape && m_isFullScreen)
        setLastStatus(toggleFullScreen());
}

void WinController::onContextMenu(ui::Point screen) {
    showContextMenu(screen);
}

void WinController::onKeyDown(int virtualKey, bool control, bool shift) {
    PXISingleImageStageViewer* shown = viewer();
    if (!shown)
        return;
    // Esc works even with no image, since it only cancels the current mouse gesture.
    if (virtualKey == ui::VirtualKey::Escape) {
        shown->cancelMouseGesture();
        refresh();
        return;
    }
    // The other keys move a view, which needs an image's size.
    if (!shown->hasImage() || !(shown->magnification() > 0.0))
        return;
    switch (virtualKey) {
    case ui::VirtualKey::Left:
    case ui::VirtualKey::Up:
    case ui::VirtualKey::Right:
    case ui::VirtualKey::Down: {
        // Plain arrows step by 1, Ctrl by 5, Shift by 2, and Ctrl+Shift by 10.
        const double factor = (control ? 5.0 : 1.0) * (shift ? 2.0 : 1.0);
        // With magnification 1 and an image 1000 pixels wide, a plain arrow pans by 0.001 and
        // Ctrl+Shift by 0.01. Each axis is scaled by its own image dimension.
        const double dx = factor / (shown->magnification() * shown->imageWidth());
        const double dy = factor / (shown->magnification() * shown->imageHeight());
        if (virtualKey == ui::VirtualKey::Left)
            shown->panBy(-dx, 0.0);
        else if (virtualKey == ui::VirtualKey::Right)
            shown->panBy(dx, 0.0);
        else if (virtualKey == ui::VirtualKey::Up)
            shown->panBy(0.0, -dy);
        else
            shown->panBy(0.0, dy);
        break;
    }
    // Keypad plus doubles the magnification and keypad minus halves it, keeping the current
    // centre.
    case ui::VirtualKey::KeypadPlus:
        shown->setView(shown->centre(), shown->magnification() * 2.0);
        break;
    case ui::VirtualKey::KeypadMinus:
        shown->setView(shown->centre(), shown->magnification() / 2.0);
        break;
    // Other keys return without a refresh.
    default:
        return;
    }
    refresh();
}

void WinController::showContextMenu(ui::Point screen) {
    const bool imageShown = hasImage();
    const int mode = viewer() ? viewer()->mouseMode() : PXMouseModeNone;
    std::vector<ui::MenuItem> items;
    for (const PluginMenuEntry& entry : contextMenuEntries()) {
        ui::MenuItem item{entry.id, std::string(entry.text)};
        // Without an image, only entries with id 0, About and Help stay enabled.
        item.enabled = entry.id == 0 || imageShown || entry.id == PluginCommand::About ||
                       entry.id == PluginCommand::Help;
        // Check marks mirror the viewer's current mouse mode and the full-screen state.
        switch (entry.id) {
        case PluginCommand::Pan:
            item.checked = mode == PXMouseModePan;
            break;
        case PluginCommand::ZoomIn:
            item.checked = mode == PXMouseModeZoomBox;
            break;
        case PluginCommand::ZoomOut:
            item.checked = mode == PXMouseModeZoomOut;
            break;
        case PluginCommand::Measure:
            item.checked = mode == PXMouseModeMeasure;
            break;
        case PluginCommand::ContinuousZoom:
            item.checked = mode == PXMouseModeContinuousZoom;
            break;
        case PluginCommand::FullScreen:
            item.checked = m_isFullScreen;
            break;
        default:
            break;
        }
        items.push_back(std::move(item));
    }
    // The menu is owned by the control's window when it exists, which in full screen sits inside
    // the frame.
    const ui::WindowId owner = m_windowControl && m_windowControl->window()
                                   ? m_windowControl->window()->id()
                                   : ownerWindow();
    const int chosen = m_ui.trackPopupMenu(owner, screen, items);
    // A zero result runs no command; a chosen command's status is kept as the last status.
    if (chosen != 0)
        setLastStatus(runCommand(chosen));
}

// Pixel and native panes stay empty when their values are absent. A negative length shows the
// no-segments text instead of a measurement.
void WinController::updateReadout(const ReadoutValues& values) {
    std::array<std::string, 5> panes;
    panes[PaneLatLong] = values.latLong;
    panes[PaneMgrs] = values.mgrs;
    if (values.native)
        panes[PaneNative] = cFormat("Native %.3f %.3f", values.native->x, values.native->y);
    if (values.pixel)
        panes[PanePixels] = cFormat("Pixels %d %d", values.pixel->x, values.pixel->y);
    if (values.length < 0.0) {
        panes[PaneLength] = pluginString(PluginString::NoSegments);
    } else {
        const std::string unit = readoutUnitName(values.unit, viewer());
        const std::string format(pluginString(PluginString::MeasuredLength));
        panes[PaneLength] = cFormat(format.c_str(), values.length, unit.c_str());
    }
    for (std::string& text : panes)
        text = cutUtf8(std::move(text), kReadoutBytes);
    if (m_statusBar) {
        // The positions come first, in a window too narrow for every pane; but a length once
        // measured is what the person measuring looks at.
        m_statusBar->setPriority(values.length < 0.0 ? std::vector<std::size_t>{}
                                                     : std::vector<std::size_t>{PaneLength});
        for (std::size_t pane = 0; pane < panes.size(); ++pane)
            m_statusBar->setText(pane, panes[pane]);
    }
    if (!m_feedbackPane)
        return;
    // The pane lists them in reading order: position, grid, native, pixels, length.
    std::string whole;
    // The feedback pane puts native before pixels, unlike the bar's pane order, and ends with the
    // length without a trailing newline.
    for (const StatusPane pane : {PaneLatLong, PaneMgrs, PaneNative, PanePixels}) {
        whole.append(panes[pane]);
        whole.append("\n");
    }
    whole.append(panes[PaneLength]);
    m_feedbackPane->setText(whole);
}

// A full-screen frame owns the floating panes first, then the control's window, then ownerWindow.
ui::WindowId WinController::paneOwner() const {
    if (m_isFullScreen && m_fullScreenWindow && m_fullScreenWindow->window())
        return m_fullScreenWindow->window()->id();
    if (m_windowControl && m_windowControl->window())
        return m_windowControl->window()->id();
    return ownerWindow();
}

int WinController::showCoordinateInfo() {
    if (!m_feedbackPane) {
        std::unique_ptr<CFeedbackPane> pane(new (std::nothrow) CFeedbackPane(m_ui, paneOwner()));
        // Both a failed allocation and a failed create return Status::NoMemory. The pane is not
        // kept, so the next call tries again.
        if (!pane || pane->create() != Status::Ok)
            return Status::NoMemory;
        m_feedbackPane = std::move(pane);
    }
    m_feedbackPane->show();
    return Status::Ok;
}

int WinController::toggleFullScreen() {
    // With no viewer, parent or control window, nothing changes and the result is Ok.
    if (!viewer() || !m_parent || !m_windowControl || !m_windowControl->window())
        return Status::Ok;
    const int status = m_isFullScreen ? leaveFullScreen() : enterFullScreen();
    if (status != Status::Ok)
        return status;
    // Floating windows are remade only after a successful switch, so they take the new owner from
    // paneOwner.
    remakeFloatingWindows();
    refresh();
    return Status::Ok;
}

int WinController::enterFullScreen() {
    if (!m_fullScreenWindow)
        m_fullScreenWindow.reset(new (std::nothrow) CFullScreenWindow(
            m_ui, [this](const ui::KeyEvent& event) { onControlKey(event); },
            [this] {
                if (m_isFullScreen)
                    setLastStatus(toggleFullScreen());
            }));
    if (!m_fullScreenWindow)
        return Status::NoMemory;
    if (const int status = m_fullScreenWindow->show(m_parent->id()))
        return status;
    ui::Window& frame = *m_fullScreenWindow->window();
    // If moving the control's window fails, the frame is hidden and m_isFullScreen stays false.
    if (!m_ui.reparent(m_windowControl->window()->id(), frame.id())) {
        m_fullScreenWindow->hide();
        return Status::Failure;
    }
    m_isFullScreen = true;
    // The logo's visibility is saved before it is shown, so leaveFullScreen can restore it.
    m_logoBeforeFullScreen = logoVisible();
    if (m_logo)
        (void)m_logo->show();
    // The control fills the frame from its origin.
    const ui::Size size = frame.size();
    (void)m_windowControl->setGeometry({0, 0}, {size.width, size.height});
    (void)m_windowControl->invalidateRect(nullptr);
    return Status::Ok;
}

int WinController::leaveFullScreen() {
    // If moving back fails, the controller stays in full screen.
    if (!m_ui.reparent(m_windowControl->window()->id(), m_parent->id()))
        return Status::Failure;
    m_isFullScreen = false;
    // The logo comes back only where it showed before: an image shown stays in view.
    if (m_logo && !m_logoBeforeFullScreen)
        m_logo->hide();
    if (m_fullScreenWindow)
        m_fullScreenWindow->hide();
    const ui::Size size = m_parent->size();
    // Laying out at the parent's size gives the status bar and image area back their places.
    layoutWindows(size.width, size.height);
    return Status::Ok;
}

void WinController::remakeFloatingWindows() {
    if (m_feedbackPane) {
        // Visibility is read before the reset. Hidden windows are only dropped and come back at
        // the next show command.
        const bool wasVisible = m_feedbackPane->visible();
        m_feedbackPane.reset();
        if (wasVisible)
            setLastStatus(showCoordinateInfo());
    }
    if (m_imageProperties) {
        const bool wasVisible = m_imageProperties->visible();
        m_imageProperties.reset();
        if (wasVisible)
            (void)remakeImageProperties();
    }
}

void WinController::closeWindows() {
    // The listener is cleared first so that the control sends nothing to the controller during
    // teardown.
    if (m_windowControl)
        m_windowControl->setListener(nullptr);
    if (m_isFullScreen && m_windowControl && m_windowControl->window() && m_parent)
        (void)m_ui.reparent(m_windowControl->window()->id(), m_parent->id());
    m_isFullScreen = false;
    m_feedbackPane.reset();
    m_fullScreenWindow.reset();
    m_statusBar.reset();
}

} // namespace Parvix
