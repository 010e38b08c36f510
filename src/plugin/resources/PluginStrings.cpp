#include "plugin/resources/PluginStrings.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace Parvix {

namespace {

struct Entry {
    int id;
    std::string_view text;
};

// Sorted by id. The status bar's samples size its panes; their numbers are what the widest
// read-out of each pane looks like.
constexpr std::array kEnglish{
    Entry{PluginString::StatusLatLongSample, "Lat/Long 47\u00b037'13.49\"N 122\u00b020'56.41\"W"},
    Entry{PluginString::StatusMgrsSample, "MGRS 10TET4891674317 "},
    Entry{PluginString::StatusLengthSample, "Measured Length 12345.67890.12345.67890"},
    Entry{PluginString::StatusNativeSample, "Native 548,916.53, 5,274,317.49"},
    Entry{PluginString::StatusPixelsSample, "Pixels 12345.00, 67890.00"},
    Entry{PluginString::TipZoomIn, "Zoom in"},
    Entry{PluginString::TipZoomOut, "Zoom out"},
    Entry{PluginString::TipPan, "Pan"},
    Entry{PluginString::TipFitFrame, "Fit frame"},
    Entry{PluginString::TipImageProperties, "Image properties"},
    Entry{PluginString::TipMeasure, "Measure"},
    Entry{PluginString::TipHelp, "Help"},
    Entry{PluginString::TipMagnification, "Magnification"},
    Entry{PluginString::TabImageAndRegion, "Image and Region"},
    Entry{PluginString::TabMetadata, "Metadata"},
    Entry{PluginString::HelpUrl, "https://tellura.example/help/"},
    Entry{PluginString::TabGeoInfo, "Geo Info"},
    Entry{PluginString::DownloadSizeNegative,
          "Sorry, the download size must be greater than or equal to zero."},
    Entry{PluginString::TabBands, "Bands"},
    Entry{PluginString::PasswordTitle, "Enter Password"},
    Entry{PluginString::PasswordPrompt,
          "This image is locked and requires a password in order to be opened."},
    Entry{PluginString::PasswordLabel, "Password:"},
    Entry{PluginString::PasswordNotCorrect, "The password is not correct."},
    Entry{PluginString::PasswordLockedPartsBlank,
          "The image is opened without its password: its locked parts stay blank."},
    Entry{PluginString::OpenFailedTitle, "Couldn't open image"},
    Entry{PluginString::UnitFeet, "feet"},
    Entry{PluginString::UnitImagePixels, "image pixels"},
    Entry{PluginString::UnitKilometers, "kilometers"},
    Entry{PluginString::UnitMeters, "meters"},
    Entry{PluginString::UnitMiles, "miles"},
    Entry{PluginString::MeasuredLength, "Measured Length: %.3f %s"},
    Entry{PluginString::NoSegments, "Measured length: <no segments defined>"},
    Entry{PluginString::BandNumber, "Band %d"},
};

static_assert(std::is_sorted(kEnglish.begin(), kEnglish.end(),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

} // namespace

// Japanese and Korean texts are not written yet: both fall back to English.
std::string_view pluginString(int id, int /*language*/) {
    const auto found = std::lower_bound(std::begin(kEnglish), std::end(kEnglish), id,
                                        [](const Entry& e, int key) { return e.id < key; });
    if (found == std::end(kEnglish) || found->id != id)
        return {};
    return found->text;
}

} // namespace Parvix
