/*
 * Parses the viewer's command line into ViewerOptions. A flag that takes a value consumes the next
 * argument, and the one argument that does not start with "--" is the file. The allowed
 * combinations are checked after the loop. A size or view that does not parse, an extra or unknown
 * argument, or a bad combination returns nothing, with the reason left in `error`.
 */
#include "host/ViewerOptions.h"

#include "plugin/controller/ExportPipeline.h"

#include "support/util/PXText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace Parvix::host {

namespace {

std::optional<PXSize> parseSize(std::string_view text) {
    int width = 0, height = 0;
    char end = 0;
    const std::string copy(text);
    // The trailing %c catches anything after the numbers: "640x480" makes 2 conversions, but
    // "640x480px" makes 3 and is refused. Each side must be 1 to 1000000.
    if (std::sscanf(copy.c_str(), "%dx%d%c", &width, &height, &end) != 2 || width <= 0 ||
        height <= 0 || width > 1000000 || height > 1000000)
        return std::nullopt;
    return PXSize{width, height};
}

std::optional<ViewerView> parseView(std::string_view text) {
    // Numbers in C notation whatever the user's locale.
    double values[3] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    // Reads three comma-separated numbers: "100.5,-20,0.25" gives a centre of 100.5,-20 and a
    // magnification of 0.25. Spaces, a '+' or a fourth value fail.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != ',')
                return std::nullopt;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, values[i]);
        if (error != std::errc() || !std::isfinite(values[i]))
            return std::nullopt;
        at = next;
    }
    // The magnification must be above zero; the centre may be any finite value.
    if (at != end || !(values[2] > 0))
        return std::nullopt;
    return ViewerView{values[0], values[1], values[2]};
}

} // namespace

std::optional<ViewerOptions> parseViewerOptions(int argc, const char* const* argv,
                                                std::string& error) {
    ViewerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A flag given last, with no value after it, matches none of the branches and ends as an
        // unexpected argument.
        const bool hasValue = i + 1 < argc;
        if (arg == "--headless") {
            options.headless = true;
        } else if ((arg == "--synthetic" || arg == "--size") && hasValue) {
            const auto size = parseSize(argv[++i]);
            if (!size) {
                error = std::string("not a size WxH: ") + argv[i];
                return std::nullopt;
            }
            (arg == "--size" ? options.size : options.synthetic.emplace()) = *size;
        } else if (arg == "--snapshot" && hasValue) {
            options.snapshot = argv[++i];
        } else if (arg == "--save-as" && hasValue) {
            options.saveAs = argv[++i];
            if (!saveAsRowOf(options.saveAs)) {
                error = std::string("--save-as needs a .tif, .tiff, .jpg, .png, .gif or .bmp "
                                    "name: ") +
                        argv[i];
                return std::nullopt;
            }
        } else if (arg == "--print-pdf" && hasValue) {
            options.printPdf = argv[++i];
        } else if (arg == "--view" && hasValue) {
            options.view = parseView(argv[++i]);
            if (!options.view) {
                error = std::string("not a view CX,CY,MAG: ") + argv[i];
                return std::nullopt;
            }
        } else if (!arg.starts_with("--") && options.file.empty()) {
            options.file = arg;
        } else {
            // A second bare argument also lands here, as does any "--" argument that matches no
            // flag.
            error = std::string("unexpected argument: ") + argv[i];
            return std::nullopt;
        }
    }
    // Either a file or --synthetic must be given, not both and not neither.
    if (options.file.empty() == !options.synthetic) {
        error = "give a file or --synthetic WxH";
        return std::nullopt;
    }
    // Counts the outputs asked for; a headless run needs exactly one.
    const int outputs = int(!options.snapshot.empty()) + int(!options.saveAs.empty()) +
                        int(!options.printPdf.empty());
    if (options.headless && outputs != 1) {
        error =
            "--headless needs one of --snapshot OUT.png, --save-as OUT.EXT, --print-pdf OUT.pdf";
        return std::nullopt;
    }
    // Every output is a headless run's: with a display, the window would open and nothing be
    // written.
    if (!options.headless && outputs != 0) {
        error = "--snapshot, --save-as and --print-pdf need --headless";
        return std::nullopt;
    }
    return options;
}

} // namespace Parvix::host
