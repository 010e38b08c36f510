// How OpenJPEG's failures are told: its codec or stream that cannot be made, and a decode that
// fails in words of memory, of damage, of the system's limits or in none. OpenJPEG gives up on an
// allocation in its workers without a word and tells a tile it cannot allocate as one beyond the
// system's limits, so those two are memory's only where the decode's memory cannot be had.
//
// The program puts its own opj_create_decompress, opj_stream_create, opj_set_error_handler and
// opj_decode in front of OpenJPEG's: each passes the call on unless a fault is set.
#include "MemorySource.h"
#include "ScopedDecodeMemory.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/StripeDecompressor.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/BuildSkip.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <openjpeg.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class Fault { none, noCodec, noStream, decodeFails };

// The fault set for the next decode, and the words OpenJPEG says with a failed decode (none:
// empty).
Fault gFault = Fault::none;
std::string gWords;
// The error handler each codec was given.
std::map<void*, std::pair<opj_msg_callback, void*>> gHandlers;

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

opj_codec_t* OPJ_CALLCONV opj_create_decompress(OPJ_CODEC_FORMAT format) {
    static const auto next = real<opj_codec_t* (*)(OPJ_CODEC_FORMAT)>("opj_create_decompress");
    return gFault == Fault::noCodec ? nullptr : next(format);
}

opj_stream_t* OPJ_CALLCONV opj_stream_create(OPJ_SIZE_T size, OPJ_BOOL input) {
    static const auto next = real<opj_stream_t* (*)(OPJ_SIZE_T, OPJ_BOOL)>("opj_stream_create");
    return gFault == Fault::noStream ? nullptr : next(size, input);
}

OPJ_BOOL OPJ_CALLCONV opj_set_error_handler(opj_codec_t* codec, opj_msg_callback handler,
                                            void* data) {
    static const auto next =
        real<OPJ_BOOL (*)(opj_codec_t*, opj_msg_callback, void*)>("opj_set_error_handler");
    gHandlers[codec] = {handler, data};
    return next(codec, handler, data);
}

OPJ_BOOL OPJ_CALLCONV opj_decode(opj_codec_t* codec, opj_stream_t* stream, opj_image_t* image) {
    static const auto next =
        real<OPJ_BOOL (*)(opj_codec_t*, opj_stream_t*, opj_image_t*)>("opj_decode");
    if (gFault != Fault::decodeFails)
        return next(codec, stream, image);
    if (!gWords.empty()) {
        const auto& [handler, data] = gHandlers.at(codec);
        handler(gWords.c_str(), data);
    }
    return OPJ_FALSE;
}

} // extern "C"

namespace Parvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// Large blocks always mapped apart and given back when freed: glibc's threshold would otherwise
// rise after the first such block, and the heap keep what the decodes in this process freed for
// the children, which could then decode more than their headroom.
const bool kFixedMmapThreshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;

// A smooth 2048 x 2048 RGB picture: about 300 KiB coded, and a decode of its one tile that
// OpenJPEG needs over 48 MiB for.
const Bytes& codestream() {
    static const Bytes bytes = [] {
        const fixtures::TempDir dir;
        const std::string path = dir.file("smooth.j2k");
        EXPECT_TRUE(
            fixtures::opjCompress(fixtures::patternImage(2048, 2048, 3, 8, false), path, "-r 40"));
        std::ifstream in(path, std::ios::binary);
        return Bytes{std::istreambuf_iterator<char>(in), {}};
    }();
    return bytes;
}

enum class Outcome { decoded, outOfMemory, kitError };

const char* nameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::decoded:
        return "decoded";
    case Outcome::outOfMemory:
        return "out of memory";
    case Outcome::kitError:
        return "told as the kit's error";
    }
    return "?";
}

// The first 16 rows at full resolution, with `fault` set for the decode.
Outcome decodeTop(Fault fault, const std::string& words) {
    gFault = fault;
    gWords = words;
    try {
        jp2kit_test::MemorySource source(codestream());
        jp2kit::Codestream codestream;
        codestream.create(&source);
        jp2kit::StripeDecompressor stripes;
        stripes.start(codestream);
        const int width = int(stripes.region().width);
        std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(16 * width));
        std::uint8_t* buffers[] = {planes[0].data(), planes[1].data(), planes[2].data()};
        const int heights[] = {16, 16, 16};
        const int gaps[] = {width, width, width};
        const bool pulled = stripes.pullStripe(buffers, heights, gaps);
        (void)stripes.finish();
        return pulled ? Outcome::decoded : Outcome::kitError;
    } catch (const std::bad_alloc&) {
        return Outcome::outOfMemory;
    } catch (const std::exception&) {
        return Outcome::kitError;
    }
}

struct FailureCase {
    const char* what;
    Fault fault;
    const char* words;
    // Told with the decode's memory to be had, and without it.
    Outcome withRoom, withoutRoom;
};

const FailureCase kCases[] = {
    {"no fault", Fault::none, "", Outcome::decoded, Outcome::outOfMemory},
    {"no codec", Fault::noCodec, "", Outcome::outOfMemory, Outcome::outOfMemory},
    {"no stream", Fault::noStream, "", Outcome::outOfMemory, Outcome::outOfMemory},
    {"silent", Fault::decodeFails, "", Outcome::kitError, Outcome::outOfMemory},
    {"beyond the limits", Fault::decodeFails, "Size of tile data exceeds system limits\n",
     Outcome::kitError, Outcome::outOfMemory},
    {"in words that say only it failed", Fault::decodeFails,
     "Failed to decode tile 1/1\nFailed to decode.\n", Outcome::kitError, Outcome::outOfMemory},
    {"in words of memory", Fault::decodeFails, "Not enough memory for tile data\n",
     Outcome::outOfMemory, Outcome::outOfMemory},
    {"failed, after words of damage", Fault::decodeFails,
     "Stream too short\nFailed to decode tile 1/1\n", Outcome::kitError, Outcome::kitError},
    {"in words of damage", Fault::decodeFails, "Stream too short\n", Outcome::kitError,
     Outcome::kitError},
};

TEST(OpenJpegFailures, AreToldAsMemoryOnlyWhereTheMemoryIsShort) {
    const jp2kit_test::DecodeMemory memory(std::uint64_t(4) << 30);
    ASSERT_GT(codestream().size(), 1000u);
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(nameOf(decodeTop(c.fault, c.words)), nameOf(c.withRoom));
    }
    gFault = Fault::none;
}

// Decodes in forked children held to a headroom, the picture coded before any child forks.
class OpenJpegFailuresWithoutRoom : public testing::Test {
protected:
    void SetUp() override {
        TELLURA_SKIP_IN_THIS_BUILD(fixtures::kSanitizedAllocator)
            << "a sanitizer's allocator neither takes glibc's mapping threshold nor can be held "
               "to a headroom";
        ASSERT_TRUE(kFixedMmapThreshold);
        ASSERT_GT(codestream().size(), 1000u);
    }

    const jp2kit_test::DecodeMemory memory{std::uint64_t(4) << 30};
};

// Room for what leads up to the decode, not for the decode: OpenJPEG's failures of no words,
// of the limits or that say only that it failed are memory's there. (The fault-free decode runs
// short too.)
TEST_F(OpenJpegFailuresWithoutRoom, EachIsToldAsTheTableSays) {
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.what);
        fixtures::expectZeroWithinHeadroom(
            24 * kMiB,
            [&c] {
                (void)mallopt(M_ARENA_MAX, 1);
                return decodeTop(c.fault, c.words) == c.withoutRoom ? 0 : 1;
            },
            nameOf(c.withoutRoom));
    }
}

// OpenJPEG's own decode just short of the memory it needs, with no fault set: it fails at its last
// steps, and is short of memory, never a damaged codestream. (There a failure once said only
// "Failed to decode.", which read as damage.) The edge is found first, as what the process maps
// at the fork moves it.
TEST_F(OpenJpegFailuresWithoutRoom, JustShortOfItsMemoryIsNeverDamage) {
    const auto outcomeWithin = [](std::uint64_t headroom) {
        const std::optional<int> answer = fixtures::answerWithinHeadroom(headroom, [] {
            (void)mallopt(M_ARENA_MAX, 1);
            return int(decodeTop(Fault::none, ""));
        });
        EXPECT_TRUE(answer) << "no child with limited address space could run";
        return answer ? Outcome(*answer) : Outcome::decoded;
    };
    // The least headroom the decode goes through with, to 64 KiB.
    std::uint64_t low = 8 * kMiB, high = 512 * kMiB;
    ASSERT_STREQ(nameOf(outcomeWithin(high)), nameOf(Outcome::decoded));
    while (high - low > 64 * 1024) {
        const std::uint64_t middle = (low + high) / 2;
        (outcomeWithin(middle) == Outcome::decoded ? high : low) = middle;
    }
    for (std::uint64_t headroom = high - kMiB; headroom < high; headroom += 16 * 1024) {
        SCOPED_TRACE(testing::Message() << headroom / 1024 << " KiB");
        EXPECT_STRNE(nameOf(outcomeWithin(headroom)), nameOf(Outcome::kitError));
    }
}

} // namespace
} // namespace Parvix
