/*
 * Helpers for host tests: running a program through the shell to capture its combined output and
 * exit code, and reading a PNG snapshot's pixels to count their distinct colours.
 */
#pragma once

#include <cairo.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix {

// A program run as a person runs it: what it printed on both outputs, and its exit code.
struct HostRun {
    std::string printed;
    // Stays -1 when the program could not be started or did not exit normally.
    int exitCode = -1;
};

inline HostRun runProgram(std::string_view program, const std::string& arguments) {
    HostRun run;
    std::string command(program);
    // The arguments go to the shell as written, and 2>&1 joins the error output to what is
    // captured.
    command.append(" ").append(arguments).append(" 2>&1");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    // Reads until fread returns 0, at end of output or on a read error.
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        run.printed.append(buffer, got);
    const int status = pclose(pipe);
    // A program ended by a signal reports -1 rather than a code.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A snapshot's pixels; empty when there is none.
inline std::vector<std::uint32_t> pixelsOf(const std::string& png) {
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create_from_png(png.c_str()), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    const int width = cairo_image_surface_get_width(surface.get());
    const int height = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] &
                             0xFFFFFF);
    return pixels;
}

// The number of distinct colours, which is 0 for an empty vector.
inline std::size_t colours(const std::vector<std::uint32_t>& pixels) {
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

} // namespace Parvix
