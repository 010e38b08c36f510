#include "core/PXStatus.h"
#include "formats/print/PrinterImageWriter.h"
#include "platform/ui/GtkPrintDevice.h"
#include "support/fixtures/GeoTools.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace Parvix {
namespace {

using fixtures::commandOutput;
using fixtures::shellQuoted;
using platform::ui::GObjectPtr;
using platform::ui::GtkPrintDevice;

constexpr const char* FilePrinter = "Print to File";

// Answers the real dialog as a user would: GTK's "Print to File" printer writing a PDF to
// `uri`, once the dialog has listed that printer.
GtkPrintDevice::DialogRunner printToFile(std::string uri, int response = GTK_RESPONSE_OK) {
    return [uri = std::move(uri), response](GtkPrintUnixDialog* dialog) {
        GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
        gtk_print_settings_set_printer(settings.get(), FilePrinter);
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
        gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_unix_dialog_set_settings(dialog, settings.get());
        gtk_widget_show(GTK_WIDGET(dialog));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
            if (printer != nullptr && std::string(gtk_printer_get_name(printer)) == FilePrinter)
                return response;
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        ADD_FAILURE() << "the dialog never offered " << FilePrinter;
        return int(GTK_RESPONSE_CANCEL);
    };
}

class GtkPrinting : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
        ASSERT_TRUE(fixtures::haveCommand("pdfinfo"));
        fixtures::SyntheticStage::Options options;
        options.width = 64;
        options.height = 40;
        stage = fixtures::SyntheticStage::create(options);
    }
    fixtures::TempDir dir;
    StageRef<fixtures::SyntheticStage> stage;
};

TEST_F(GtkPrinting, ThePrintToFilePrinterWritesTheJobAsAPdf) {
    const std::string pdf = dir.file("gtk.pdf");
    {
        PrinterImageWriter writer(
            std::make_unique<GtkPrintDevice>(nullptr, printToFile("file://" + pdf)));
        ASSERT_EQ(writer.initialize(stage.get(), "http://u:secret@host/a", true), Status::Ok);
        const auto page = writer.device().pageSize();
        EXPECT_GT(page.width, 64);
        EXPECT_GT(page.height, 40);
        ASSERT_EQ(writer.write(PXISceneRect(0, 0, 64, 40, 1)), Status::Ok);
        ASSERT_EQ(writer.endDocument(), Status::Ok);
    }
    const auto info = commandOutput("pdfinfo " + shellQuoted(pdf));
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->find("Pages:           1\n"), std::string::npos) << *info;
    EXPECT_EQ(info->find("secret"), std::string::npos) << *info;
    const auto images = commandOutput("pdfimages -list " + shellQuoted(pdf));
    ASSERT_TRUE(images.has_value());
    EXPECT_NE(images->find("   64    40  rgb"), std::string::npos) << *images;
}

// A cancel (the button or the window's close) is told apart from a dialog that fails.
TEST_F(GtkPrinting, ACancelledDialogGivesItsOwnStatusAndWritesNothing) {
    const struct {
        int response;
        int status;
    } cases[] = {{GTK_RESPONSE_CANCEL, Status::PrintCancelled},
                 {GTK_RESPONSE_DELETE_EVENT, Status::PrintCancelled},
                 {GTK_RESPONSE_NONE, Status::PrintFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        const std::string pdf = dir.file("never.pdf");
        PrinterImageWriter writer(
            std::make_unique<GtkPrintDevice>(nullptr, printToFile("file://" + pdf, c.response)));
        EXPECT_EQ(writer.initialize(stage.get(), "a", true), c.status);
        EXPECT_EQ(writer.write(PXISceneRect(0, 0, 64, 40, 1)), Status::PrintFailed);
        EXPECT_FALSE(commandOutput("test -e " + shellQuoted(pdf)).has_value());
    }
}

TEST_F(GtkPrinting, AFailedWriteSendsNothing) {
    const std::string pdf = dir.file("partial.pdf");
    {
        PrinterImageWriter writer(
            std::make_unique<GtkPrintDevice>(nullptr, printToFile("file://" + pdf)));
        ASSERT_EQ(writer.initialize(stage.get(), "a", true), Status::Ok);
        ASSERT_EQ(writer.write(PXISceneRect(0, 0, 64, 20, 1)), Status::Ok);
        stage->failStrip(1, 4242);
        EXPECT_EQ(writer.write(PXISceneRect(0, 20, 64, 20, 1)), 4242);
    }
    EXPECT_FALSE(commandOutput("test -e " + shellQuoted(pdf)).has_value());
}

} // namespace
} // namespace Parvix
