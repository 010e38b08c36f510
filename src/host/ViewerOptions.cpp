#include "host/ViewerOptions.h"

#include <cstdio>
#include <string_view>

namespace Parvix::host {

namespace {

std::optional<PXSize> parseSize(std::string_view text) {
    int width = 0, height = 0;
    char end = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%dx%d%c", &width, &height, &end) != 2 || width <= 0 ||
        height <= 0 || width > 1000000 || height > 1000000)
        return std::nullopt;
    return PXSize{width, height};
}

} // namespace

std::optional<ViewerOptions> parseViewerOptions(int argc, const char* const* argv,
                                                std::string& error) {
    ViewerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
        } else if (!arg.starts_with("--") && options.file.empty()) {
            options.file = arg;
        } else {
            error = std::string("unexpected argument: ") + argv[i];
            return std::nullopt;
        }
    }
    if (options.file.empty() == !options.synthetic) {
        error = "give a file or --synthetic WxH";
        return std::nullopt;
    }
    if (options.headless && options.snapshot.empty()) {
        error = "--headless needs --snapshot OUT.png";
        return std::nullopt;
    }
    return options;
}

} // namespace Parvix::host
