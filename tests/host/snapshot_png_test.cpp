// What a PNG snapshot whose encoder fails is told as. libpng and zlib tell an allocation that
// failed as a PNG error, like any other of theirs: such an error is memory's only where the
// encoder's memory cannot be had, and a file is never left behind.
//
// The program puts its own cairo_surface_write_to_png_stream in front of cairo's: it passes the
// call on unless an answer is set, which it then gives without writing a byte.
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "host/SnapshotFile.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/TempDir.h"

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

std::optional<cairo_status_t> gAnswer;

} // namespace

extern "C" cairo_status_t cairo_surface_write_to_png_stream(cairo_surface_t* surface,
                                                            cairo_write_func_t write,
                                                            void* closure) {
    using Function = cairo_status_t (*)(cairo_surface_t*, cairo_write_func_t, void*);
    static const auto next =
        reinterpret_cast<Function>(dlsym(RTLD_NEXT, "cairo_surface_write_to_png_stream"));
    return gAnswer ? *gAnswer : next(surface, write, closure);
}

namespace Parvix {
namespace {

struct EncoderCase {
    const char* what;
    std::optional<cairo_status_t> answer;
    // The words told with the encoder's memory to be had, and without it; empty: written.
    std::string withRoom, withoutRoom;
};

std::vector<EncoderCase> encoderCases() {
    const std::string memory = statusText(Status::NoMemory);
    const std::string failed = statusWords(Status::Failure);
    return {
        {"written", std::nullopt, "", ""},
        {"cairo out of memory", CAIRO_STATUS_NO_MEMORY, memory, memory},
        {"a PNG error", CAIRO_STATUS_PNG_ERROR, failed, memory},
    };
}

// A small picture: its encoder's memory (zlib's window and hash among it) is about 0.5 MiB.
std::string snapshotOf(const fixtures::TempDir& dir, const std::optional<cairo_status_t>& answer) {
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16), cairo_surface_destroy);
    const std::string path = dir.file("snapshot.png");
    std::filesystem::remove(path);
    gAnswer = answer;
    std::string words = host::writeSnapshotPng(surface.get(), path);
    gAnswer.reset();
    // A snapshot that failed leaves no file, nor a temporary beside it.
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    if (words.empty() ? entries != 1 : entries != 0)
        words += " [" + std::to_string(entries) + " files left]";
    return words;
}

TEST(SnapshotPng, AnEncoderFailureIsMemorysOnlyWhereItsMemoryIsShort) {
    const fixtures::TempDir dir;
    for (const EncoderCase& c : encoderCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(snapshotOf(dir, c.answer), c.withRoom);
    }
}

TEST(SnapshotPng, WithoutTheEncodersMemory) {
    const fixtures::TempDir dir;
    for (const EncoderCase& c : encoderCases()) {
        if (!c.answer)
            continue;
        SCOPED_TRACE(c.what);
        // Room for the rest of the snapshot's way, not for twice the encoder's memory.
        fixtures::expectZeroWithinHeadroom(
            256 * 1024, [&] { return snapshotOf(dir, c.answer) == c.withoutRoom ? 0 : 1; },
            c.withoutRoom);
    }
}

} // namespace
} // namespace Parvix
