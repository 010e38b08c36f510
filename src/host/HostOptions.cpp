/*
 * Turns the host's command line into a HostOptions value, or into none with words in `error`.
 * Arguments are read left to right, and a repeated flag overwrites the value it set before. A flag
 * that takes a value uses the next argument only when one exists; a flag without it falls through
 * to the "unexpected argument" error. After the loop the combinations are checked in order: --help
 * returns at once, --register or --unregister must stand alone, and the rest need exactly one of
 * --src or a PAGE.
 */
#include "host/HostOptions.h"

#include <charconv>
#include <string_view>

namespace Parvix::host {

namespace {

// Splits at the first 'x' and needs both sides to be whole decimals from 1 to 16384: "800x600"
// gives 800 and 600, while "800x" and "0x600" fail.
bool parseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    const auto number = [](std::string_view part, int& out) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        // The end check rejects trailing text such as "600px", and from_chars rejects a leading
        // '+' or blank.
        return error == std::errc() && end == part.data() + part.size() && out > 0 && out <= 16384;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

} // namespace

std::optional<HostOptions> parseHostOptions(int argc, const char* const* argv, std::string& error) {
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Whether a value follows this flag.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--register") {
            options.registerServer = true;
        } else if (arg == "--unregister") {
            options.unregisterServer = true;
        } else if (arg == "--face" && hasValue) {
            const std::string_view face = argv[++i];
            if (face == "activex")
                options.face = HostOptions::Face::ActiveX;
            else if (face == "npapi")
                options.face = HostOptions::Face::Npapi;
            else {
                error = "unknown face: " + std::string(face);
                return std::nullopt;
            }
        } else if (arg == "--src" && hasValue) {
            options.source = argv[++i];
        } else if (arg == "--snapshot" && hasValue) {
            options.snapshot = argv[++i];
        } else if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], options.width, options.height)) {
                error = std::string("not a size WxH: ") + argv[i];
                return std::nullopt;
            }
        } else if (arg == "--call" && hasValue) {
            options.call = argv[++i];
        } else if (arg == "--answers" && hasValue) {
            options.answers = argv[++i];
        } else if (!arg.starts_with("--") && options.page.empty()) {
            // Only the first bare argument becomes the page; a second one reaches the error below.
            options.page = arg;
        } else {
            error = "unexpected argument: " + std::string(arg);
            return std::nullopt;
        }
    }
    if (options.help)
        return options;
    if (options.registerServer || options.unregisterServer) {
        // One flag is known to be set here, so equal flags mean both were given.
        if (options.registerServer == options.unregisterServer || !options.source.empty() ||
            !options.page.empty()) {
            error = "--register and --unregister stand alone";
            return std::nullopt;
        }
        return options;
    }
    // Fails both when neither is given and when both are.
    if (options.source.empty() == options.page.empty()) {
        error = "give --src URL-OR-PATH or a PAGE";
        return std::nullopt;
    }
    if (options.headless && options.snapshot.empty()) {
        error = "--headless needs --snapshot OUT.png";
        return std::nullopt;
    }
    // With a display the person answers the dialogs.
    if (!options.answers.empty() && !options.headless) {
        error = "--answers needs --headless";
        return std::nullopt;
    }
    // The face defaults to ActiveX, so only an explicit "--face npapi" trips this.
    if (!options.call.empty() && options.face != HostOptions::Face::ActiveX) {
        error = "--call needs the activex face";
        return std::nullopt;
    }
    return options;
}

} // namespace Parvix::host
