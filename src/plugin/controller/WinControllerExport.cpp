#include "plugin/controller/WinController.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/print/PrinterImageWriter.h"
#include "platform/ui/PrintDevice.h"
#include "platform/ui/WaitCursor.h"
#include "plugin/context/DisplayUrl.h"
#include "plugin/controller/ExportPipeline.h"
#include "plugin/resources/PluginStrings.h"
#include "support/util/PXShownText.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Parvix {

namespace ui = platform::ui;

namespace {

constexpr int kPrintStripHeight = 64;

// A name is there to be replaced even as a link that leads nowhere.
bool exportNameTaken(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(std::filesystem::u8path(path), error);
    return !error && std::filesystem::exists(status);
}

// The text of a string resource with its one "%s" replaced by `value`, taken as it is.
std::string exportTextWith(int id, const std::string& value) {
    std::string text(pluginString(id));
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

int WinController::saveAsDialog(std::string& path, int& writerIndex) {
    return statusOf([&] {
        std::vector<ui::FileTypeRow> rows;
        for (const SaveAsType& type : kSaveAsTypes)
            rows.push_back({type.description, type.extension});
        const std::string title(pluginString(PluginString::SaveAsTitle));
        // A "No" to replacing a file takes the user back to the chooser for another name.
        for (;;) {
            const std::optional<ui::SaveFileChoice> choice =
                m_ui.saveFileDialog(ownerWindow(), title, rows);
            if (!choice || choice->row < 0 || std::size_t(choice->row) >= rows.size())
                return Status::Failure;
            const SaveAsTarget target = saveAsTarget(choice->path, std::size_t(choice->row));
            const std::string& name = target.name;
            if (exportNameTaken(name) &&
                m_ui.messageBox(ownerWindow(), title,
                                exportTextWith(PluginString::SaveAsReplace, shownText(name)),
                                ui::MessageButtons::YesNo) != ui::ButtonYes)
                continue;
            path = name;
            writerIndex = int(target.row);
            return Status::Ok;
        }
    });
}

int WinController::print(PXIImageStage& stage, const PXISceneRect& scene, bool fit) {
    return statusOf([&] {
        PrinterImageWriter writer(m_ui.makePrintDevice(ownerWindow()));
        const std::string name = sourceUrl().toString().empty()
                                     ? std::string(pluginString(PluginString::PrintDocumentName))
                                     : displayUrl(sourceUrl());
        if (const int status = writer.initialize(&stage, name, true)) {
            keepPrintFailure(writer.device().systemError());
            return status;
        }
        const ui::WaitCursor wait(m_ui, ownerWindow());
        // The dialog ran the loop, which may have started tile loads.
        waitForViewerReads(viewer());
        PXISceneRect onScreen;
        PXISceneRect onPaper;
        int status = writer.setStripHeight(kPrintStripHeight);
        if (status == Status::Ok)
            status = writer.scaleToScreenSize(onScreen, scene);
        onPaper = onScreen;
        if (status == Status::Ok && fit)
            status = writer.fitToPage(onPaper, onScreen);
        if (status == Status::Ok)
            status = writer.write(onPaper);
        // The job is sent here rather than when the writer goes, so that a printer refusing it
        // is reported instead of lost.
        if (status == Status::Ok)
            status = writer.endDocument();
        if (status != Status::Ok)
            keepPrintFailure(writer.device().systemError());
        return status;
    });
}

} // namespace Parvix
