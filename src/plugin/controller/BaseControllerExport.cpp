#include "plugin/controller/BaseController.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "plugin/context/DisplayUrl.h"
#include "plugin/controller/ExportPipeline.h"
#include "plugin/controller/ViewHeldFallback.h"
#include "plugin/resources/PluginStrings.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Parvix {

namespace {

// The visible scene and the chain that reads it as 8-bit grey or RGB, with its stage that takes
// what the view holds where the image cannot be read.
int exportSceneAndStage(const BaseController& controller, PXISceneRect& scene,
                        StageRef<PXIImageStage>& stage, StageRef<ViewHeldFallback>& fallback) {
    if (const int status = controller.outputScene(scene))
        return status;
    PXIPixel target;
    chooseOutputPixel(*controller.imageStage(), target, controller.colorFlag());
    return controller.buildOutputPipeline(target, stage, &fallback);
}

int firstFailureOf(const StageRef<ViewHeldFallback>& fallback) {
    return fallback ? fallback->firstFailure() : 0;
}

} // namespace

PXIImageStage* BaseController::imageStage() const {
    if (m_context)
        return m_context->imageStage();
    return m_shownStage.get();
}

int BaseController::outputScene(PXISceneRect& scene) const {
    return Parvix::outputScene(m_viewer.get(), imageStage(), scene);
}

int BaseController::buildOutputPipeline(const PXIPixel& target, StageRef<PXIImageStage>& out,
                                        StageRef<ViewHeldFallback>* fallback) const {
    if (!m_viewer)
        return Status::PluginNoImage;
    // The chain's filters read the image's settings as they are made, which the viewer's
    // workers change while they load tiles from the same image.
    waitForViewerReads(m_viewer.get());
    return Parvix::buildOutputPipeline(imageStage(), target, m_bandMap, m_colorFlag, out,
                                       m_viewer->pixelCacheFilter(), fallback);
}

void BaseController::showExportFailure(bool printing, int status, std::string_view file,
                                       std::string_view words) {
    // The file the failure is about: what was being written, once it is known, else the image.
    std::string text(file);
    if (text.empty() && !m_sourceUrl.toString().empty())
        text = displayUrl(m_sourceUrl);
    if (!text.empty())
        text.append(": ");
    text.append(words.empty() ? exportFailureWords(printing, status) : statusText(words, status));
    prompts().showMessage(
        pluginString(printing ? PluginString::PrintFailedTitle : PluginString::SaveFailedTitle),
        text);
}

void BaseController::saveAs() {
    if (!hasImage())
        return;
    PXISceneRect scene;
    int status = outputScene(scene);
    std::string path;
    int writerIndex = ExportJpeg;
    if (status == Status::Ok)
        status = saveAsDialog(path, writerIndex);
    if (status == Status::Failure) {
        // Cancelled: kept, and nothing to tell.
        setLastStatus(status);
        return;
    }
    if (status != Status::Ok) {
        setLastStatus(status);
        showExportFailure(false, status);
        return;
    }
    (void)saveSceneAs(path, writerIndex);
}

int BaseController::saveSceneAs(const std::string& path, int writerIndex) {
    // Each file is written beside its place and renamed into it, which would take a FIFO or a
    // device there away, or replace a file that is read-only to this user: refused before
    // anything is written.
    m_exportFailedFile.clear();
    m_exportFailedWhy.clear();
    std::optional<UnwritableExportFile> refused;
    if (const int status =
            statusOfVoid([&] { refused = unwritableExportFile(writerIndex, path); })) {
        setLastStatus(status);
        showExportFailure(false, status, path);
        return status;
    }
    if (refused) {
        setLastStatus(Status::OutputNotOpened);
        showExportFailure(false, Status::OutputNotOpened, refused->path, refused->why);
        m_exportFailedFile = std::move(refused->path);
        m_exportFailedWhy = std::move(refused->why);
        return Status::OutputNotOpened;
    }
    PXISceneRect scene;
    StageRef<PXIImageStage> stage;
    StageRef<ViewHeldFallback> fallback;
    m_exportShortfall = 0;
    std::optional<UnwritableExportFile> failed;
    int status = exportSceneAndStage(*this, scene, stage, fallback);
    if (status == Status::Ok) {
        waitForViewerReads(m_viewer.get());
        status =
            statusOf([&] { return writeExportFile(writerIndex, *stage, scene, path, failed); });
    }
    if (status == Status::Ok)
        m_exportShortfall = firstFailureOf(fallback);
    if (status != Status::Ok) {
        setLastStatus(status);
        // A file that something took the place of while the view was written (a FIFO at the
        // world file's name, say) is the one the failure is about.
        std::optional<UnwritableExportFile> taken;
        (void)statusOfVoid([&] { taken = unwritableExportFile(writerIndex, path); });
        if (!taken)
            taken = std::move(failed);
        if (taken) {
            showExportFailure(false, status, taken->path, taken->why);
            m_exportFailedFile = std::move(taken->path);
            m_exportFailedWhy = std::move(taken->why);
        } else
            showExportFailure(false, status, path);
    }
    return status;
}

void BaseController::keepPrintFailure(int systemError) {
    if (systemError != 0)
        m_exportFailedWhy = std::strerror(systemError);
}

int BaseController::printScene() {
    m_exportFailedFile.clear();
    m_exportFailedWhy.clear();
    if (!hasImage())
        return Status::PluginNoImage;
    PXISceneRect scene;
    StageRef<PXIImageStage> stage;
    StageRef<ViewHeldFallback> fallback;
    m_exportShortfall = 0;
    int status = exportSceneAndStage(*this, scene, stage, fallback);
    if (status == Status::Ok)
        status = print(*stage, scene, true);
    if (status == Status::Ok)
        m_exportShortfall = firstFailureOf(fallback);
    setLastStatus(status);
    if (status != Status::Ok && status != Status::PrintCancelled)
        showExportFailure(true, status);
    return status;
}

} // namespace Parvix
