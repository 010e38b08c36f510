#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"
#include "plugin/context/DisplayUrl.h"
#include "plugin/context/FormatContextFactory.h"
#include "plugin/resources/PluginStrings.h"
#include "plugin/settings/InstallPaths.h"
#include "plugin/ui/CPasswordDialog.h"
#include "support/path/PXFileSystem.h"
#include "support/util/PXCFormat.h"
#include "support/util/PXShownText.h"
#include "viewer/view/PXMouseFlags.h"
#include "viewer/window/PXIHWNDControl.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Parvix {

namespace ui = platform::ui;

WinController::WinController(ui::Ui& ui) : m_ui(ui) {
    setLastStatus(setUpGeoreferencingData());
}

WinController::~WinController() {
    m_fetch.reset();
    closeWindows();
    m_logo.reset();
    if (m_toolBar && viewer())
        viewer()->removeObserver(m_toolBar.get());
    m_toolBar.reset();
}

int WinController::createWindows(ui::Window& parent) {
    m_parent = &parent;
    m_logo.reset(new (std::nothrow) LogoWindow(m_ui, parent.id()));
    if (!m_logo) {
        setLastStatus(Status::NoMemory);
        return Status::NoMemory;
    }
    (void)m_logo->show();
    setHelpUrl(pluginString(PluginString::HelpUrl));
    std::unique_ptr<PXIHWNDControl> control(new (std::nothrow) PXIHWNDControl(
        m_ui, ui::WindowParent::child(parent.id()), {0, 0}, {1, 1}));
    int status = Status::Ok;
    if (!control)
        status = Status::NoMemory;
    else if (!control->hasWindow())
        status = m_ui.lastWindowLackedMemory() ? Status::NoMemory : Status::PluginNoViewer;
    if (status != Status::Ok) {
        setLastStatus(status);
        return status;
    }
    m_windowControl = control.get();
    m_windowControl->setListener(this);
    // Posted to the control's window: it goes with the controller, so a failure told while the
    // controller closes runs nothing.
    setDownloadFailedHook([this, window = m_windowControl->window()->id()](int failure) {
        m_ui.post(window, [this, failure] { viewDownloadFailed(failure); });
    });
    // Tiles that could not be read leave the picture incomplete: the last status says why,
    // unless something told before (a password not given, say) already explains it.
    setLoadFailedHook([this, window = m_windowControl->window()->id()](int failure) {
        m_ui.post(window, [this, failure] {
            if (lastStatus() == Status::Ok)
                setLastStatus(failure);
            else
                dropDamagedDownload(failure);
        });
    });
    // Memory or threads that ran out are told as such; anything else is a viewer not set up.
    if (const int made = setupViewer(std::move(control)); made != Status::Ok) {
        const int status = made == Status::NoMemory || made == Status::JobPoolStartFailed
                               ? made
                               : Status::PluginNoViewer;
        setLastStatus(status);
        return status;
    }
    const bool horizontal = toolLocation() != ToolLeft && toolLocation() != ToolRight;
    m_toolBar.reset(new (std::nothrow) CNimbraToolBar(*this, m_ui, horizontal));
    status = m_toolBar ? m_toolBar->create(parent.id(), {0, 0, 1, 1}) : Status::NoMemory;
    if (status != Status::Ok) {
        m_toolBar.reset();
        setLastStatus(status);
        return status;
    }
    viewer()->addObserver(m_toolBar.get());
    // The logo was made first; it goes on top of the control again so it covers the image area.
    m_logo->hide();
    (void)m_logo->show();
    createStatusBar();
    const ui::Size size = parent.size();
    layoutWindows(size.width, size.height);
    // The view keys work from the start, before anything in the area was clicked.
    m_windowControl->window()->takeFocus();
    return Status::Ok;
}

int WinController::open() {
    m_fetch.reset();
    m_holdMessages = true;
    if (m_logo)
        (void)m_logo->show();
    if (m_toolBar)
        m_toolBar->enableControls(false);
    FormatContextType type = FormatContextNone;
    std::optional<PXUrl> download;
    int status = prepareOpen(type, download);
    if (status == Status::Ok && (download || isStreamedFormatContext(type)))
        status = startOpenFetch(type, std::move(download));
    else if (status == Status::Ok)
        status = finishOpen(type);
    if (status == Status::PluginOpenPending) {
        // Nothing was opened yet, so nothing told.
        m_holdMessages = false;
        return status;
    }
    return endOpen(status);
}

int WinController::endOpen(int status) {
    setLastStatus(status);
    // A locked image opened without its password still shows its open parts.
    if (status == Status::Ok || hasImage())
        imageShown();
    m_holdMessages = false;
    for (const auto& [title, text] : std::exchange(m_heldMessages, {}))
        (void)m_ui.messageBox(ui::NoWindow, title, text, ui::MessageButtons::Ok);
    return status;
}

int WinController::showStage(PXIImageStage& stage) {
    const int status = BaseController::showStage(stage);
    if (status == Status::Ok)
        imageShown();
    return status;
}

void WinController::imageShown() {
    if (m_logo)
        m_logo->hide();
    if (m_toolBar && viewer()) {
        (void)m_toolBar->setSliderRange(viewer()->minMagnification(), viewer()->maxMagnification());
        m_toolBar->enableControls(true);
    }
    if (viewer())
        viewer()->setMouseMode(PXMouseModeZoomBox);
}

void WinController::layoutWindows(int width, int height) {
    ui::Rect area{0, 0, width, height};
    if (m_toolBar) {
        ui::Rect bar;
        switch (toolLocation()) {
        case ToolLeft:
            bar = {0, 0, kToolBarThickness, height};
            area.left = kToolBarThickness;
            break;
        case ToolBottom:
            bar = {0, height - kToolBarThickness, width, height};
            area.bottom = height - kToolBarThickness;
            break;
        case ToolRight:
            bar = {width - kToolBarThickness, 0, width, height};
            area.right = width - kToolBarThickness;
            break;
        default:
            bar = {0, 0, width, kToolBarThickness};
            area.top = kToolBarThickness;
            break;
        }
        m_toolBar->place(bar);
        // A parent thinner than the bar leaves an empty image area, never a negative one.
        area.right = std::max(area.right, area.left);
        area.bottom = std::max(area.bottom, area.top);
    }
    placeStatusBar(area);
    // In full screen the control fills the frame; the page keeps only the logo.
    if (m_windowControl && !m_isFullScreen)
        (void)m_windowControl->setGeometry({area.left, area.top}, {area.width(), area.height()});
    if (control() && !m_isFullScreen)
        (void)control()->invalidateRect(nullptr);
    if (m_logo)
        m_logo->place(area);
}

int WinController::showHelp() {
    PXUrl target = helpUrl();
    PXFilePath doc;
    if (findInstallPath("doc", doc) == Status::Ok) {
        const PXFilePath page(doc.utf8Path(), "index.html", PXPathUtf8);
        if (pathExists(page))
            target = PXUrl(page);
    }
    if (!m_ui.openUrl(ownerWindow(), target.toEncodedString())) {
        // Nothing else would show that the command did anything.
        const std::string text(pluginString(PluginString::HelpNoBrowser));
        (void)m_ui.messageBox(ownerWindow(), pluginString(PluginString::HelpFailedTitle),
                              cFormat(text.c_str(), displayUrl(target).c_str()),
                              ui::MessageButtons::Ok);
        return Status::Failure;
    }
    return Status::Ok;
}

ui::WindowId WinController::ownerWindow() const {
    // In full screen the page lies hidden under the frame: dialogs go over the frame.
    if (m_isFullScreen && m_fullScreenWindow && m_fullScreenWindow->window())
        return m_fullScreenWindow->window()->id();
    return m_parent ? m_parent->id() : ui::NoWindow;
}

void WinController::showMessage(std::string_view title, std::string_view text) {
    ++m_messagesShown;
    // A message names files and images and passes on the words of servers and libraries, none
    // of which may break its lines or reorder them.
    const std::string shownTitle = shownText(title);
    const std::string shown = shownText(text);
    if (m_holdMessages)
        m_heldMessages.emplace_back(shownTitle, shown);
    else
        (void)m_ui.messageBox(ui::NoWindow, shownTitle, shown, ui::MessageButtons::Ok);
}

std::optional<std::string> WinController::askPassword(bool again) {
    return CPasswordDialog(m_ui, ownerWindow()).run(again);
}

std::string WinController::sourceName() const {
    return displaySourceName(sourceUrl());
}

} // namespace Parvix
