/*
 * Maps string resource ids to English texts through one constant table sorted by id. pluginString
 * hands each lookup to findText with that table whatever language is asked for, so Japanese and
 * Korean callers get the English text. Texts holding %s, %llu, %d or %.3f are format strings that
 * their callers fill in, so an entry's placeholders have to match the arguments its caller passes.
 * The status-bar samples are never shown as read-outs; they set the width of each pane.
 */
#include "plugin/resources/PluginStrings.h"

#include "core/PXTextTable.h"

#include <array>

namespace Parvix {

namespace {

// Sorted by id. The status bar's samples size its panes; their numbers are what the widest
// read-out of each pane looks like.
constexpr std::array kEnglish{
    PXTextEntry{PluginString::StatusLatLongSample,
                "Lat/Long 47\u00b037'13.49\"N 122\u00b020'56.41\"W"},
    PXTextEntry{PluginString::StatusMgrsSample, "MGRS 10TET4891674317 "},
    PXTextEntry{PluginString::StatusLengthSample, "Measured Length 12345.67890.12345.67890"},
    PXTextEntry{PluginString::StatusNativeSample, "Native 548,916.53, 5,274,317.49"},
    PXTextEntry{PluginString::StatusPixelsSample, "Pixels 12345.00, 67890.00"},
    PXTextEntry{PluginString::TipZoomIn, "Zoom in"},
    PXTextEntry{PluginString::TipZoomOut, "Zoom out"},
    PXTextEntry{PluginString::TipPan, "Pan"},
    PXTextEntry{PluginString::TipFitFrame, "Fit frame"},
    PXTextEntry{PluginString::TipImageProperties, "Image properties"},
    PXTextEntry{PluginString::TipMeasure, "Measure"},
    PXTextEntry{PluginString::TipHelp, "Help"},
    PXTextEntry{PluginString::TipMagnification, "Magnification"},
    PXTextEntry{PluginString::TabImageAndRegion, "Image and Region"},
    PXTextEntry{PluginString::TabMetadata, "Metadata"},
    PXTextEntry{PluginString::HelpUrl, "https://tellura.example/help/"},
    PXTextEntry{PluginString::TabGeoInfo, "Geo Info"},
    PXTextEntry{PluginString::DownloadSizeNegative,
                "Sorry, the download size must be greater than or equal to zero."},
    PXTextEntry{PluginString::TabBands, "Bands"},
    PXTextEntry{PluginString::PasswordTitle, "Enter Password"},
    PXTextEntry{PluginString::PasswordPrompt,
                "This image is locked and requires a password in order to be opened."},
    PXTextEntry{PluginString::PasswordLabel, "Password:"},
    PXTextEntry{PluginString::PasswordNotCorrect, "The password is not correct."},
    PXTextEntry{PluginString::PasswordLockedPartsBlank,
                "the image is opened without its password: its locked parts stay blank."},
    PXTextEntry{PluginString::OpenFailedTitle, "Couldn't open image"},
    PXTextEntry{PluginString::ShownInPartTitle, "Couldn't show whole image"},
    PXTextEntry{PluginString::DownloadProgress, "Downloading %s: %llu KB"},
    PXTextEntry{PluginString::DownloadStopped, "The rest of the image could not be downloaded: %s"},
    PXTextEntry{PluginString::DownloadSizeTooLarge,
                "Sorry, the download size must be less than 2097152 KB (2 GB)."},
    PXTextEntry{PluginString::DownloadSizeNotNumber, "Please enter a number."},
    PXTextEntry{PluginString::SaveAsTitle, "Save As"},
    PXTextEntry{PluginString::SaveAsReplace, "%s already exists.\nReplace?"},
    PXTextEntry{PluginString::SaveFailedTitle, "Couldn't save image"},
    PXTextEntry{PluginString::PrintFailedTitle, "Couldn't print image"},
    PXTextEntry{PluginString::ExportNothingVisible, "the view shows no part of the image"},
    PXTextEntry{PluginString::PrintRefused, "the printer did not take the job"},
    PXTextEntry{PluginString::PrintDocumentName, "Tellura image"},
    PXTextEntry{PluginString::HelpFailedTitle, "Couldn't show help"},
    PXTextEntry{PluginString::HelpNoBrowser,
                "No web browser could be started to show the help page %s."},
    PXTextEntry{PluginString::UnitFeet, "feet"},
    PXTextEntry{PluginString::UnitImagePixels, "image pixels"},
    PXTextEntry{PluginString::UnitKilometers, "kilometers"},
    PXTextEntry{PluginString::UnitMeters, "meters"},
    PXTextEntry{PluginString::UnitMiles, "miles"},
    PXTextEntry{PluginString::MeasuredLength, "Measured Length: %.3f %s"},
    PXTextEntry{PluginString::NoSegments, "Measured length: <no segments defined>"},
    PXTextEntry{PluginString::BandNumber, "Band %d"},
};

// Checked when compiling, so a new entry must go at its id's place in ascending order. For
// example, placing TipPan (104) before TipZoomOut (103) would stop the build. The current run ends
// 32800 to 32804, then 61730 to 61732.
static_assert(isSortedByKey(kEnglish));

} // namespace

// Japanese and Korean texts are not written yet: both fall back to English.
std::string_view pluginString(int id, int /*language*/) {
    // The language argument is ignored. pluginString(PluginString::TipPan, kLanguageKorean) gives
    // "Pan", exactly as kLanguageEnglish does, and so does any other language number passed.
    return findText(kEnglish, id);
}

} // namespace Parvix
