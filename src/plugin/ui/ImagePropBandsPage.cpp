/*
 * Builds the Bands page's fields: the RGB and Grayscale radio choices, one combo for each colour
 * plus a Gray combo that list every band by a number put into the resource's format, and a Reset
 * button.
 */
#include "plugin/ui/CImagePropDialog.h"
#include "plugin/ui/ImagePropPages_internal.h"

#include "plugin/resources/PluginStrings.h"
#include "support/util/PXCFormat.h"

#include <string>

namespace Parvix {

namespace ui = platform::ui;

std::vector<ui::SheetField> bandsPage(std::uint16_t bands, bool hasBandSelector) {
    using Kind = ui::SheetField::Kind;
    namespace F = ImagePropField;
    // The resource text is a format of one number; it is read as such and never as the user's.
    const std::string format(pluginString(PluginString::BandNumber));
    std::vector<std::string> items;
    for (int band = 1; band <= bands; ++band) {
        std::string item = format;
        // Only the first "%d" is replaced, by the 1-based band number. A format without one gives
        // the same text for every band.
        const std::size_t at = item.find("%d");
        if (at != std::string::npos)
            item.replace(at, 2, cFormat("%d", band));
        items.push_back(std::move(item));
    }
    // Without a band selector, the RGB choice and its three combos are disabled, while Grayscale,
    // Gray and Reset stay enabled.
    return {
        {.id = F::Rgb, .kind = Kind::Radio, .label = "RGB", .enabled = hasBandSelector},
        {.id = F::Red,
         .kind = Kind::Combo,
         .label = "Red:",
         .items = items,
         .enabled = hasBandSelector},
        {.id = F::Green,
         .kind = Kind::Combo,
         .label = "Green:",
         .items = items,
         .enabled = hasBandSelector},
        {.id = F::Blue,
         .kind = Kind::Combo,
         .label = "Blue:",
         .items = items,
         .enabled = hasBandSelector},
        {.id = F::Grayscale, .kind = Kind::Radio, .label = "Grayscale"},
        {.id = F::Gray, .kind = Kind::Combo, .label = "Gray:", .items = items},
        {.id = F::Reset, .kind = Kind::Button, .label = "Reset"},
    };
}

} // namespace Parvix
