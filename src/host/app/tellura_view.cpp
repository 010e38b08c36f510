// tellura-view: shows an image in the plug-in's window, with an overview; or, headless, renders
// it once its tiles are in and writes the picture as a PNG. Wavix and JPEG 2000 files, and URLs
// of every kind the plug-in streams, open through the plug-in's controller; TIFF, JPEG, PNG and
// BMP files through the program's own file opener, shown in the same viewer.

#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "host/IncompleteView.h"
#include "host/MemoryGuard.h"
#include "host/SettleLimit.h"
#include "host/SlowSyntheticImage.h"
#include "host/SourceFailure.h"
#include "host/SourceUrl.h"
#include "host/TerminalLine.h"
#include "host/ViewerOptions.h"
#include "host/ViewerSession.h"
#include "platform/files/ReplacementFile.h"
#include "platform/ui/HeadlessUi.h"
#include "platform/ui/Ui.h"
#include "plugin/controller/ExportPipeline.h"
#include "plugin/controller/ViewSettle.h"
#include "support/util/PXShownText.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Parvix;

constexpr const char* kUsage =
    "usage: tellura-view [FILE | URL] [--synthetic WxH] [--headless --snapshot OUT.png --size "
    "WxH]\n"
    "                    [--view CX,CY,MAG]\n"
    "       tellura-view FILE --headless --save-as OUT.EXT [--view CX,CY,MAG] [--size WxH]\n"
    "       tellura-view FILE --headless --print-pdf OUT.pdf [--view CX,CY,MAG] [--size WxH]\n"
    "  --save-as    writes the visible part of the view as Save As does: .tif GeoTIFF, .tiff TIFF\n"
    "               with a world file, .jpg, .png, .gif, .bmp with a world file\n"
    "  --print-pdf  prints the view as Print does, into a PDF file\n"
    "  --view       the view's centre in fractions of the image and its magnification, shown\n"
    "               in the window or the snapshot and saved or printed\n"
    "  FILE  a TIFF, JPEG, PNG, BMP, JPEG 2000 (.jp2, .jpx, .j2k) or Wavix (WX2, WX3, WX4) file\n"
    "  URL   http(s), file, jpip: or wvxlet: URL of an image the plug-in opens\n";

// `libraryText`: what the file's library said of a failure, beside the status.
int openImage(const host::ViewerOptions& options, host::ViewerSession& session,
              std::string& libraryText) {
    if (options.synthetic) {
        const StageRef<PXIImageStage> image(
            host::SlowSyntheticImage::create(std::uint32_t(options.synthetic->width),
                                             std::uint32_t(options.synthetic->height),
                                             std::chrono::milliseconds(3))
                .get());
        return session.showStage(*image);
    }
    return session.openFile(options.file, &libraryText);
}

// The Save As row of the file asked for, which its extension chose (parseViewerOptions).
int saveAsRow(const host::ViewerOptions& options) {
    return int(saveAsRowOf(options.saveAs).value_or(0));
}

// Save As or Print of the settled view, without their dialogs: the file is the answer.
int exportView(const host::ViewerOptions& options, host::ViewerSession& session,
               platform::ui::Ui& ui) {
    WinController& controller = session.controller();
    if (!options.saveAs.empty())
        return controller.saveSceneAs(options.saveAs, saveAsRow(options));
    auto* headless = dynamic_cast<platform::ui::HeadlessUi*>(&ui);
    if (!headless)
        return Status::Failure;
    headless->scriptPrint(options.printPdf);
    const int status = controller.printScene();
    return status == Status::PrintCancelled ? Status::Failure : status;
}

// How many dialogs and messages the plug-in showed so far without a display.
std::size_t dialogsShown(const platform::ui::Ui& ui) {
    const auto* headless = dynamic_cast<const platform::ui::HeadlessUi*>(&ui);
    return headless ? headless->dialogRecords().size() : 0;
}

// Without a display the messages the plug-in showed (from the `first` dialog on) go to standard
// error instead.
void printMessages(const platform::ui::Ui& ui, std::size_t first = 0) {
    const auto* headless = dynamic_cast<const platform::ui::HeadlessUi*>(&ui);
    if (!headless)
        return;
    const auto& records = headless->dialogRecords();
    for (std::size_t i = first; i < records.size(); ++i) {
        const platform::ui::DialogRecord& record = records[i];
        if (!record.message)
            continue;
        for (const std::string& text : record.texts)
            host::printLine(stderr, "tellura-view: " + record.title + ": " + text);
    }
}

// The words count nothing: the loads that failed are the viewer's tiles, of every level it asked
// for (the overview's too), not the file's, so one damaged tile of a file fails in several.
void reportLoadFailures(const host::ViewerSession& session, const std::string& name, int failure) {
    if (session.loadFailureWasDownload())
        host::printLine(stderr, "tellura-view: the rest of " + name + " could not be downloaded: " +
                                    statusText(failure, PXStatusOrigin::Server));
    else
        host::printLine(stderr, "tellura-view: parts of " + name +
                                    " could not be read and are not shown: " +
                                    statusText(failure, session.sourceOrigin()));
}

// What the end of a run tells of the picture shown or written, and the exit status it asks for:
// what is missing, not what went wrong on the way. A view that came out whole tells nothing,
// whatever failed before a later load or download mended it; one left short tells its first
// failure, or, none having been told, that the view stopped short (unless `told`: the open
// already said why the image shows in part), or that its tiles were still loading when the wait
// for them ran out (`cutShort`: what was written then shows what had come). A view whose tiles
// were still coming when the window closed is no failure. `noMemoryLead` starts the line that
// tells memory that ran out, made while there was memory for it.
int reportIncompleteView(host::ViewerSession& session, const std::string& name,
                         std::string_view noMemoryLead, bool told, bool cutShort) {
    // Nothing shown, the open told why (or the window closed while it went on).
    if (!session.controller().hasImage())
        return told ? 1 : 0;
    // Memory ran out for the picture, which then shows none of what came, however whole the
    // view's tiles are: told in words built without allocating.
    if (viewLacks(session.controller()) == DrawnView::NoMemory) {
        host::printStatusLine(stderr, noMemoryLead, Status::NoMemory);
        return 1;
    }
    if (session.viewComplete())
        return 0;
    // Or Save As or Print met a part that the image could not give, which the view lacks too.
    const int failure =
        session.loadFailure() != 0 ? session.loadFailure() : session.controller().exportShortfall();
    if (failure != 0) {
        reportLoadFailures(session, name, failure);
        return 1;
    }
    if (told)
        return 1;
    if (!cutShort && session.loading())
        return 0;
    host::printLine(stderr, "tellura-view: the view of " + name + " is incomplete: " +
                                (cutShort ? host::kStillLoadingWords : host::kStoppedShortWords));
    return 1;
}

// Writes what the headless run was asked for (the snapshot, Save As or Print) of the view as it
// is; answers whether it was written, having said why not.
bool writeOutput(const host::ViewerOptions& options, host::ViewerSession& session,
                 platform::ui::Ui& ui) {
    if (!options.snapshot.empty()) {
        const std::string why = session.writeSnapshot(options.snapshot);
        if (why.empty()) {
            host::printLine(stdout, options.snapshot);
            return true;
        }
        host::printLine(stderr, "tellura-view: cannot write " + options.snapshot + ": " + why);
        return false;
    }
    const std::string& out = options.saveAs.empty() ? options.printPdf : options.saveAs;
    const std::size_t before = dialogsShown(ui);
    if (const int saved = exportView(options, session, ui); saved != Status::Ok) {
        // The file Save As names (the world file something took the place of while the view
        // was written, say) is the one the failure is about.
        const WinController& controller = session.controller();
        if (!options.saveAs.empty() && !controller.exportFailedFile().empty())
            host::printLine(stderr, "tellura-view: cannot write " + controller.exportFailedFile() +
                                        ": " + statusText(controller.exportFailedWhy(), saved));
        else if (options.saveAs.empty() && !controller.exportFailedWhy().empty())
            host::printLine(stderr, "tellura-view: cannot write " + out + ": " +
                                        statusText(controller.exportFailedWhy(), saved));
        else
            host::printLine(stderr, "tellura-view: cannot write " + out + ": " +
                                        exportFailureWords(!options.printPdf.empty(), saved));
        // Save As's own message says the same of the same file; Print's tells it in the words
        // of printing, of the image printed.
        if (options.saveAs.empty())
            printMessages(ui, before);
        return false;
    }
    host::printLine(stdout, out);
    return true;
}

int run(int argc, char** argv) {
    // A headless run's waits, for the open and the view alike, end by then.
    const auto deadline = host::runDeadline(std::chrono::steady_clock::now());
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::printf("%s", kUsage);
            return 0;
        }
    }
    std::string error;
    const auto options = host::parseViewerOptions(argc, argv, error);
    if (!options) {
        host::printLine(stderr, "tellura-view: " + error);
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Refused before anything is shown: a file written in place of a FIFO or device would take it
    // away, and one that is read-only to this user is not to be replaced. Save As writes a world
    // file beside its picture too.
    std::optional<UnwritableExportFile> refused;
    for (const std::string& out : {options->snapshot, options->printPdf})
        if (std::string why = platform::unwritableFileReason(out); !why.empty() && !refused)
            refused = UnwritableExportFile{out, std::move(why)};
    if (!refused && !options->saveAs.empty())
        refused = unwritableExportFile(saveAsRow(*options), options->saveAs);
    if (refused) {
        host::printLine(stderr,
                        "tellura-view: cannot write " + refused->path + ": " + refused->why);
        return 2;
    }
    const auto ui = platform::ui::makeUi(options->headless ? platform::ui::UiChoice::Headless
                                                           : platform::ui::UiChoice::Auto);
    if (!options->headless && ui->headless()) {
        std::fprintf(stderr, "tellura-view: no display; use --headless --snapshot OUT.png\n");
        return 1;
    }
    int result = 0;
    {
        host::ViewerSession session(*ui, options->size);
        session.setDeadline(deadline);
        if (const int status = session.start(); status != Status::Ok) {
            std::fprintf(stderr, "tellura-view: cannot make the windows: %s\n",
                         statusText(status).c_str());
            return 1;
        }
        const std::string name = options->synthetic ? std::string("the synthetic image")
                                                    : host::displayName(options->file);
        const std::string noMemoryLead =
            "tellura-view: the view of " + shownText(name) + " is incomplete: ";
        // Named from the start: the prompts and messages of the open (a locked image's password,
        // say) come over the window of the image they ask for.
        session.setTitles(options->synthetic ? std::string("synthetic image") : name);
        // What an open that ended tells; false when nothing is shown, so the program ends.
        std::string libraryText;
        // Whether the open said why the image shows only in part; with a display it ends
        // inside the window's loop.
        bool openTold = false;
        const auto opened = [&](int status) {
            const bool shown = session.controller().hasImage();
            if (status == Status::Ok)
                return true;
            // A path in full, a URL without its password.
            const std::string what = options->synthetic ? std::string("the synthetic image")
                                     : host::isUrl(options->file) ? name
                                                                  : options->file;
            const std::string why =
                (options->synthetic
                     ? statusText(status)
                     : host::sourceFailureText(options->file, status,
                                               session.controller().refusedSampleType(),
                                               session.controller().refusedSampleBits())) +
                (libraryText.empty() ? "" : ": " + libraryText);
            host::printLine(stderr, std::string("tellura-view: ") +
                                        (shown ? "opened " : "cannot open ") + what + ": " + why);
            printMessages(*ui);
            // Shown all the same (locked parts left blank, say), the image is still not all
            // there: the answer says so.
            result = 1;
            openTold = true;
            if (!options->headless) {
                if (shown)
                    session.showShownInPart(name + ": " + why);
                else
                    session.showOpenFailure(name + ": " + why);
            }
            return shown;
        };
        // The view asked for, once the image shows: in the window, in the snapshot, and in what
        // is saved or printed.
        const auto showView = [&] {
            if (options->view)
                session.controller().navigateTo(options->view->centreX, options->view->centreY,
                                                options->view->magnification);
        };
        const int status = openImage(*options, session, libraryText);
        if (status == Status::PluginOpenPending) {
            // The window draws and answers while the source downloads.
            session.setOpenEndedHook([&](int ended) {
                if (opened(ended))
                    showView();
                else
                    ui->quit();
            });
        } else if (opened(status)) {
            showView();
        } else {
            return 1;
        }
        bool cutShort = false;
        if (options->headless) {
            // Every output waits for the view's loads and downloads, as long as the run's
            // deadline lets it; then it takes what came, nothing more coming meanwhile.
            cutShort = !session.settle();
            if (!writeOutput(*options, session, *ui))
                result = 1;
        } else {
            session.run();
        }
        // The picture is written all the same: it shows what could be read. With a display the
        // window told the first failure in a message when it came.
        if (reportIncompleteView(session, name, noMemoryLead, openTold, cutShort) != 0)
            result = 1;
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    return host::runTellingMemory("tellura-view", run, argc, argv);
}
