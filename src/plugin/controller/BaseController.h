#pragma once

#include "core/StageRef.h"
#include "plugin/context/ImageFormatContext.h"
#include "plugin/context/PluginPrompts.h"
#include "plugin/controller/ViewProgressRelay.h"
#include "plugin/resources/PluginCommands.h"
#include "plugin/settings/PluginSettings.h"
#include "plugin/ui/ImagePropHost.h"
#include "plugin/ui/MouseOverlayHost.h"
#include "plugin/ui/ToolBarHost.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/url/PXUrl.h"
#include "viewer/control/PXIControl.h"
#include "viewer/view/PXISingleImageStageViewer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Parvix {

class MouseOverlay;
class PXIViewerProgressListener;
class ViewHeldFallback;

// Where the tool bar sits.
enum ToolLocation : std::int32_t { ToolTop = 0, ToolLeft = 1, ToolBottom = 2, ToolRight = 3 };

// One plug-in instance's parameters, viewer, open image and view commands, apart from its
// windows. All of it runs on the UI thread. The controller is an overlay only by its type: it is
// never added to a viewer. Its UI pieces reach it through the hosts they declare.
class BaseController : public PXIViewer::Overlay,
                       public MouseOverlayHost,
                       public ToolBarHost,
                       public ImagePropHost {
public:
    BaseController();
    BaseController(const BaseController&) = delete;
    BaseController& operator=(const BaseController&) = delete;
    // The viewer goes first (its workers joined), then the window control, then the context.
    ~BaseController() override;

    // Names compare in ASCII case: "src", "ContentURL", "imgSource" (read as written:
    // readWrittenUrl), "helpURL", "toolLocation", "type". Status::PluginBadSource for any other
    // name, kept as the last status.
    [[nodiscard]] int setParam(std::string_view name, std::string_view value);
    // "src", "ContentURL" or "imgSource", in ASCII case: the names of the source.
    static bool isSourceParam(std::string_view name);

    // Opens the source URL through the context its routing chooses and shows it. A relative URL
    // is refused (Status::PluginBadSource) and nothing is fetched: the host resolves it first.
    // A locked image opened without its password shows its open parts and answers the lock's
    // status (Status::LockNoKey or Status::LockWrongPassword); hasImage() then says it is shown.
    // So does an image whose coordinate system names a file to open: it shows without it, and
    // the open answers Status::GeoSystemNamesFile; one whose world file is no regular file or
    // cannot be read as one: it shows without it, and the open answers what stood there
    // (Status::FileIsFifo, say) or Status::WorldFileNotRead; and a
    // JPEG 2000 codestream cut short, which shows what its bytes hold, the open answering the
    // context's partStatus.
    [[nodiscard]] virtual int open();
    // An open the host refused before it ran: kept as the last status, nothing opened.
    void refuseOpen(int status) {
        m_openBegun = true;
        m_openStatus = 0;
        setLastStatus(status);
    }
    // The page that embeds the control, as its face learnt it (empty when it could not): from
    // then on open refuses a local file (Status::PluginBadSource) unless the page is one too. A
    // viewer that no page embeds opens what its user names.
    void setEmbeddingPage(std::string_view pageUrl) { m_embeddingPage = std::string(pageUrl); }
    // Shows a stage opened elsewhere (a reader the host made) as open would show a context's,
    // with the same answer for a coordinate system that names a file to open.
    [[nodiscard]] virtual int showStage(PXIImageStage& stage);

    void refresh() override;
    void showFullImage();
    // Centre in fractions of the image, and the magnification; arguments that are not finite, or
    // a magnification of 0 or less, do nothing.
    void navigateTo(double xCenter, double yCenter, double scale);
    // The part of the image between the fractions, fitted to the window at a power of two; an
    // empty or reversed part, or fractions that are not finite, do nothing.
    void showPartialImage(double left, double top, double right, double bottom);
    // A scripting code (0 pan, 1 zoom in, 2 zoom out, 3 continuous zoom) or a command identifier;
    // anything else sets no mouse mode.
    void setMode(int mode);
    // Runs a command of the context menu or tool bar; Status::OutOfRange for an identifier that
    // names none this controller serves.
    [[nodiscard]] int runCommand(int command);

    // Hands the server settings to a Wvxlet stream of a WX3 or WX4 image.
    [[nodiscard]] int applyServerSettings(WvxletImageReader* reader);

    int lastStatus() const { return m_lastStatus; }
    // The first failure from the start of the last open on: the status it ended with, or the
    // first failure told since (a download of the view, a tile that could not be read), which
    // is what a person is to be told, where later failures often only follow from it. 0 before
    // any open and while nothing failed; a parameter the controller did not know is not
    // counted.
    int openStatus() const { return m_openStatus; }
    // The sample type of the image the last open or showStage could not show because the
    // display takes no samples of its type (the open's status then
    // Status::FilterUnsupportedSampleType), for the words that name it; PXSampleTypeNone
    // otherwise.
    PXSampleType refusedSampleType() const { return m_refusedSampleType; }
    // The significant bits of those samples where fewer than their type's (a 17-bit TIFF's
    // samples stand in 32 bits), for the words; 0 otherwise.
    std::uint32_t refusedSampleBits() const { return m_refusedSampleBits; }
    // The listener the viewer reports its loads to, for a host that shows their failures; it must
    // be set before the windows are made and outlive the controller. The plug-in sets none.
    void setProgressListener(PXIViewerProgressListener* listener) { m_progressListener = listener; }
    const PXUrl& sourceUrl() const override { return m_sourceUrl; }
    const PXUrl& helpUrl() const { return m_helpUrl; }
    const std::string& mimeType() const { return m_mimeType; }
    ToolLocation toolLocation() const { return m_toolLocation; }
    const std::array<std::uint16_t, 3>& bandMap() const override { return m_bandMap; }
    bool colorFlag() const override { return m_colorFlag; }
    PXISingleImageStageViewer* viewer() const override { return m_viewer.get(); }
    PXIControl* control() const { return m_control.get(); }
    ImageFormatContext* context() const { return m_context.get(); }
    // The image is shown (a context's or a stage given to showStage).
    bool hasImage() const { return m_viewer && m_viewer->hasImage(); }
    // The read-out and measurement overlay, made with the viewer.
    MouseOverlay* mouseOverlay() const { return m_mouseOverlay.get(); }

    // The colour flag and band map an image of this pixel starts with, at open and when its
    // bands are offered: colour when the base scheme is not grey and is a palette or has 3 bands
    // or more without alpha; the map (0, 1, 2) for colour, else (0, 0, 0).
    static void initialBandChoice(const PXIPixel* pixel, bool& colour,
                                  std::array<std::uint16_t, 3>& map);
    // The user's choice of bands; false, and nothing changes, when the map names a band the
    // shown image does not have.
    bool setBandChoice(const std::array<std::uint16_t, 3>& map, bool colour) override;
    // Back to the choice the shown image starts with.
    void resetBandChoice() override;

    virtual int showAbout() = 0;
    virtual int toggleFullScreen() = 0;
    virtual int showImageProperties() = 0;
    virtual int showServerOptions() = 0;
    virtual int showCoordinateInfo() = 0;
    virtual int showCoordinateOptions() = 0;
    // The file and writer row the user chose for Save As: Status::Ok, Status::Failure (1) when
    // the user cancelled, Status::NoMemory.
    [[nodiscard]] virtual int saveAsDialog(std::string& path, int& writerIndex) = 0;
    // Prints the scene of the export stage; the printer's status.
    [[nodiscard]] virtual int print(PXIImageStage& stage, const PXISceneRect& scene, bool fit) = 0;
    virtual int readServerSettings(ServerSettings& settings);
    int readMeasureSettings(MeasureSettings& settings) override;

    // The command wrappers of the context menu: a failure is kept as the last status.
    void runImageProperties() override;
    void runCoordinateInformation();
    void runCoordinateOptions();
    void runServerOptions();
    void clearSegments();
    // Save As and Print of the visible scene; failures are kept as the last status and shown in
    // a message, a cancel only kept. Print answers its status: the last status may be a failure
    // told before it (a download's).
    void saveAs();
    [[nodiscard]] int printScene();

    // The image shown: the context's, or the stage given to showStage; null before either.
    PXIImageStage* imageStage() const override;
    // The visible scene at the view's magnification, clipped to the image: Status::PluginNoImage
    // without an image, Status::PluginBadSource when the view shows none of it.
    [[nodiscard]] int outputScene(PXISceneRect& scene) const;
    // The export chain from the image to `target` with the band map and colour flag as they are;
    // the last stage in `out`, and the stage that takes what the view holds where the image
    // cannot be read in `fallback`, when given.
    [[nodiscard]] int buildOutputPipeline(const PXIPixel& target, StageRef<PXIImageStage>& out,
                                          StageRef<ViewHeldFallback>* fallback = nullptr) const;
    // Save As once the file and the row (0-based, as in kSaveAsTypes) are chosen: writes the
    // visible scene. A failure is kept as the last status and shown in a message. Where the
    // image cannot be read (damaged data), the file holds what the view holds there, as the
    // view shows it, and the save succeeds: exportShortfall tells it.
    [[nodiscard]] int saveSceneAs(const std::string& path, int writerIndex);
    // The first failure of the image's read that the last Save As or Print that succeeded made
    // good from what the view holds; 0 when it read the image whole.
    int exportShortfall() const { return m_exportShortfall; }
    // The file the last Save As that failed could not write (the picture, or its world file),
    // and why in words, as its message names them; both empty when no file was named. Of a
    // Print into a file that could not be made or written, the system's words alone.
    const std::string& exportFailedFile() const { return m_exportFailedFile; }
    const std::string& exportFailedWhy() const { return m_exportFailedWhy; }

protected:
    // What printScene keeps as exportFailedWhy: the system's words of a print device's error.
    void keepPrintFailure(int systemError);
    void setLastStatus(int status) {
        if (status != 0) {
            m_lastStatus = status;
            if (m_openBegun && m_openStatus == 0)
                m_openStatus = status;
            dropDamagedDownload(status);
        }
    }
    // A failure of the image that says its file is cut short or damaged (isDamagedDataStatus),
    // where the file is the URL cache's entry of a whole download: the entry goes, so that the
    // next open fetches it again rather than meet the same damage without asking the server
    // (HTTP cannot tell a reply whose connection was cut from a whole one). The open, Save As
    // and Print reach it through setLastStatus; the viewer's failed tile reads call it
    // themselves, also when an earlier failure was told. Any other failure keeps the entry.
    void dropDamagedDownload(int status);
    void setHelpUrl(std::string_view text) { m_helpUrl = text; }
    // Keeps the control and makes the viewer over it: two workers, the controller's relay of
    // the viewer's progress to the host's listener (if any), nearest-neighbour resampling, a band
    // selector always; then the read-out overlay, added to the viewer. Status::NoMemory, or the
    // viewer's status, kept as the last status.
    [[nodiscard]] int setupViewer(std::unique_ptr<PXIControl> control);
    // What the context asks of the person (the password, the LiDAR message).
    virtual PluginPrompts& prompts() = 0;
    // Called on a pool worker for the first download of the shown image that failed; set before
    // setupViewer.
    void setDownloadFailedHook(std::function<void(int status)> hook) {
        m_progress.setDownloadFailedHook(std::move(hook));
    }
    void setLoadFailedHook(std::function<void(int status)> hook) {
        m_progress.setLoadFailedHook(std::move(hook));
    }

    // The steps of open that fetch nothing: the checks, the viewer's image cleared and the
    // context gone, and the format chosen (`type`). `download` is then the URL to download the
    // source from, whole, when it must be (see wholeDownloadUrl), else none.
    [[nodiscard]] int prepareOpen(FormatContextType& type, std::optional<PXUrl>& download);
    // The rest of open: the context of `type` made and opened and its image shown. Its status,
    // which the caller keeps as the last status.
    [[nodiscard]] int finishOpen(FormatContextType type);
    // The end of finishOpen, for a context made and opened elsewhere (`context` not null).
    [[nodiscard]] int showContext(std::unique_ptr<ImageFormatContext> context);

private:
    // The message of a Save As or Print that failed: the file it wrote (when there is one, else
    // the source) and the status in words, or in `words` where they tell more.
    void showExportFailure(bool printing, int status, std::string_view file = {},
                           std::string_view words = {});
    // The viewer's end of open and showStage: the stage and its progressive source shown.
    [[nodiscard]] int showImage(PXIImageStage& stage, PXIImagelet* imagelet);

    // Declared in the reverse of the order they go: the viewer (and its workers) first.
    // Outlives the viewer, whose workers call it.
    ViewProgressRelay m_progress;
    // A stage given to showStage, held for Save As and Print.
    StageRef<PXIImageStage> m_shownStage;
    std::unique_ptr<ImageFormatContext> m_context;
    std::unique_ptr<PXIControl> m_control;
    // Removed from the viewer before the viewer goes, deleted after it.
    std::unique_ptr<MouseOverlay> m_mouseOverlay;
    std::unique_ptr<PXISingleImageStageViewer> m_viewer;

    ToolLocation m_toolLocation = ToolTop;
    PXUrl m_sourceUrl;
    // Status::UrlMalformedEscape while the source holds a '%' without two hexadecimal digits
    // after it: the open refuses it with that status.
    int m_sourceEscapeStatus = 0;
    std::optional<std::string> m_embeddingPage;
    PXUrl m_helpUrl;
    std::string m_mimeType;
    // The URL the shown source was downloaded from, whole, into the URL cache, until a failure
    // drops its entry; none for any other source.
    std::optional<PXUrl> m_wholeDownload;
    int m_lastStatus = 0;
    int m_openStatus = 0;
    int m_exportShortfall = 0;
    std::string m_exportFailedFile;
    std::string m_exportFailedWhy;
    bool m_openBegun = false;
    PXSampleType m_refusedSampleType = PXSampleTypeNone;
    std::uint32_t m_refusedSampleBits = 0;
    PXIViewerProgressListener* m_progressListener = nullptr;
    std::array<std::uint16_t, 3> m_bandMap{0, 0, 0};
    bool m_colorFlag = false;
};

} // namespace Parvix
