// wavix-testserver: serves generated WX3/WX4 images over loopback HTTP until interrupted.
#include "testenc/SourceImages.h"
#include "testserver/TestServer.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Parvix;
using namespace Parvix::testserver;

// Printed by --help and added after the message for an unknown option.
const char kUsage[] =
    "usage: wavix-testserver [options]\n"
    "  --generate WxHxB   a generated image of B bands (repeat for more images; without\n"
    "                     them and --wx2, 512x512x3)\n"
    "  --levels L --subblock S --wx4 --seed N\n"
    "  --wx2 WxHxB        an embedded WX2 image of B bands after the others (repeat for more)\n"
    "  --wx2-fitted-tables  each block of the WX2 images codes each band with a Huffman\n"
    "                     table fitted to its symbols (else one table of 8-bit codes for all)\n"
    "  --wx2-empty-blocks the WX2 pictures are one colour right of their first quarter, coded\n"
    "                     without dither in blocks of 32 and code blocks of 16; their blocks\n"
    "                     that code only zeros are written without data (counts printed)\n"
    "  --path P           the served resource (default /getimage)\n"
    "  --out FILE         also write the served container to FILE\n"
    "  --picture-out FILE write the first image's picture, as encoded, to FILE (PGM or PPM)\n"
    "  --fault NAME[@txn[N[-M]]]  404 500 truncated slow stalled wrong-magic\n"
    "                     oversized-stream oversized-message zlib-bomb wrong-id wrong-type\n"
    "                     error-message empty trailing-garbage zero-payload empty-records;\n"
    "                     on every transaction, @txnN on the Nth alone (from 1), @txnN-M the\n"
    "                     Nth to Mth. empty-records: after the first data reply the records\n"
    "                     asked for, and always the WX2 code blocks, hold nothing\n"
    "  --package-fault NAME[@txn[N[-M]]]  in the Wvxlet packages of embedded WX2 images:\n"
    "                     bad-signature missing-mark unknown-type short-section\n"
    "                     length-past-end huge-pair-range index-outside-schema empty\n"
    "                     other-image-blocks (each code block as another image of the same\n"
    "                     size has it) garbled-blocks (its bytes after FF A3 all one bits)\n"
    "  --fault-schema     let the fault hit the schema request too\n"
    "  --cap BITS         bandwidth cap in bits per second\n"
    "  --reply-cap BYTES  data replies send the rest header-only past BYTES of records\n"
    "  --latency MS       added before each reply\n"
    "  --slow-pause MS    the pause before each 64-byte piece of a slow reply (default 20)\n"
    "Prints the URL, then what --wx2-empty-blocks left empty, then one line per exchange; stops\n"
    "on SIGINT or SIGTERM.\n";

// The generated picture of a --generate or --wx2 size WxHxB (`option` names it in an error).
testenc::SourceImage generatedSource(const std::string& size, std::uint32_t seed,
                                     const char* option) {
    unsigned long w = 0, h = 0, b = 0;
    // "640x480x3" gives w 640, h 480, b 3. Anything that yields fewer than three numbers throws,
    // and the message names the option.
    if (std::sscanf(size.c_str(), "%lux%lux%lu", &w, &h, &b) != 3)
        throw std::invalid_argument(std::string(option) + " WxHxB");
    return testenc::generatedImage(std::uint32_t(w), std::uint32_t(h), b, seed, 0, 255);
}

// The picture one colour right of its first quarter: the detail subbands' blocks there code
// nothing but zeros.
void flattenRight(testenc::SourceImage& source) {
    // Columns from width / 4 to the end take one value per band: 60, 130, 200 for bands 0 to 2.
    // With width 512, that is x 128 to 511.
    for (std::size_t b = 0; b < source.bands.size(); ++b)
        for (std::uint32_t y = 0; y < source.height; ++y)
            for (std::uint32_t x = source.width / 4; x < source.width; ++x)
                source.bands[b].at(x, y) = std::int32_t(60 + 70 * b);
}

testenc::WX2Picture wx2Picture(const testenc::SourceImage& source) {
    testenc::WX2Picture picture{
        int(source.width), int(source.height), int(source.bands.size()), {}};
    // Samples are interleaved with bands innermost and rows outermost: every band of (0,0), then
    // every band of (1,0), and so on.
    for (std::uint32_t y = 0; y < source.height; ++y)
        for (std::uint32_t x = 0; x < source.width; ++x)
            for (const testenc::Plane& band : source.bands)
                picture.samples.push_back(std::uint8_t(band.at(x, y)));
    return picture;
}

// The blocks of the detail subbands whose code blocks are all empty (FF A3 alone), and how many
// code blocks are, in any band of any block.
std::vector<std::pair<int, int>> zeroBlocks(const testenc::WX2FileLayout& layout,
                                            std::uint64_t& emptyCodeBlocks) {
    std::vector<std::pair<int, int>> blocks;
    emptyCodeBlocks = 0;
    // Subband 0 is skipped. Only the detail subbands are searched and counted.
    for (std::size_t i = 1; i < layout.subbands.size(); ++i)
        for (std::size_t j = 0; j < layout.subbands[i].blocks.size(); ++j) {
            // Starting from hasData keeps a block already written without data off the list.
            bool zero = layout.subbands[i].blocks[j].hasData;
            for (const testenc::WX2BandLayout& band : layout.subbands[i].blocks[j].bands)
                for (const testenc::WX2CodeBlockSpan& span : band.codeBlocks) {
                    // A span of 2 bytes is a code block holding only its mark. These are counted
                    // in every detail block, even blocks that have other data.
                    emptyCodeBlocks += span.size == 2 ? 1 : 0;
                    zero = zero && span.size == 2;
                }
            if (zero)
                blocks.emplace_back(int(i), int(j));
        }
    return blocks;
}

// How --wx2-fitted-tables and --wx2-empty-blocks code the WX2 images.
struct WX2Coding {
    bool fittedTables = false;
    bool emptyBlocks = false;
};

// A generated picture as a WX2 image, `levels` deep, coded as `coding` says; with empty blocks,
// with a line in `told` of how many blocks and code blocks it leaves empty.
WX2ServedImage generatedWX2(const testenc::SourceImage& source, int levels, std::uint32_t seed,
                            const WX2Coding& coding, std::vector<std::string>& told) {
    const testenc::WX2Picture picture = wx2Picture(source);
    testenc::WX2EncodeOptions options;
    options.levels = levels;
    options.fittedTables = coding.fittedTables;
    const std::string name = "wx2-" + std::to_string(seed);
    // Without empty blocks, one encode with the caller's options is enough.
    if (!coding.emptyBlocks)
        return wx2ServedImage(name, picture, options);
    // No dither, with fixed block and code-block sizes, so the flat columns from flattenRight can
    // land in whole blocks of zeros.
    options.dither = false;
    options.blockWidth = options.blockHeight = 32;
    options.codeBlockWidth = options.codeBlockHeight = 16;
    std::uint64_t emptyCodeBlocks = 0;
    options.blocksWithoutData =
        zeroBlocks(wx2ServedImage(name, picture, options).layout, emptyCodeBlocks);
    told.push_back("wx2 " + name + ": " + std::to_string(options.blocksWithoutData.size()) +
                   " blocks without data, " + std::to_string(emptyCodeBlocks) +
                   " empty code blocks");
    return wx2ServedImage(name, picture, options);
}

void writeFile(const std::string& path, const testenc::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state is checked after the write, so a path that cannot be opened or written
    // throws with the path named.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void printExchanges(const TestServer& server, std::size_t& printed) {
    // Each call copies the whole log. `printed` persists between calls, so every exchange is
    // printed once. Targets are cut to 80 characters.
    const std::vector<Exchange> log = server.exchanges();
    for (; printed < log.size(); ++printed) {
        const Exchange& e = log[printed];
        std::printf("%s %s request %llu reply %llu records %zu fault %s\n", e.kind.c_str(),
                    e.target.substr(0, 80).c_str(), (unsigned long long)e.requestBytes,
                    (unsigned long long)e.replyBytes, e.records.size(),
                    std::string(faultName(e.fault)).c_str());
        for (const ForeignExchange& f : e.foreign)
            std::printf(
                "  foreign %s image %u request %llu reply %llu headers %llu code blocks "
                "%llu\n",
                f.package.kind.c_str(), unsigned(f.id), (unsigned long long)f.package.requestBytes,
                (unsigned long long)f.package.replyBytes, (unsigned long long)f.package.headersSent,
                (unsigned long long)f.package.codeBlocksSent);
    }
    std::fflush(stdout);
}

int run(int argc, char** argv) {
    testenc::EncodeOptions encode;
    ServerOptions options;
    std::vector<std::string> sizes;
    std::vector<std::string> wx2Sizes;
    std::uint32_t seed = 1;
    std::string path = "/getimage";
    std::string output;
    std::string pictureOutput;
    WX2Coding wx2Coding;
    std::vector<std::string> told;
    // Options are read in order, and a later repeat of a one-value option replaces the earlier
    // one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value it returns, and throws when the option is the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            // --help prints and returns at once, before later arguments are checked.
            return 0;
        } else if (arg == "--generate") {
            sizes.push_back(value());
        } else if (arg == "--wx2") {
            wx2Sizes.push_back(value());
        } else if (arg == "--wx2-fitted-tables") {
            wx2Coding.fittedTables = true;
        } else if (arg == "--wx2-empty-blocks") {
            wx2Coding.emptyBlocks = true;
        } else if (arg == "--levels") {
            // A bad number makes stoi or stoul throw, and main reports it with exit status 2.
            encode.levels = std::stoi(value());
        } else if (arg == "--subblock") {
            encode.subblock = std::uint16_t(std::stoul(value()));
        } else if (arg == "--wx4") {
            options.version = testenc::kWX4Version;
        } else if (arg == "--seed") {
            seed = std::uint32_t(std::stoul(value()));
        } else if (arg == "--path") {
            path = value();
        } else if (arg == "--out") {
            output = value();
        } else if (arg == "--picture-out") {
            pictureOutput = value();
        } else if (arg == "--fault") {
            const std::string text = value();
            const std::optional<FaultText> parsed = parseFaultText(text);
            const std::optional<Fault> fault = parsed ? faultNamed(parsed->name) : std::nullopt;
            if (!fault)
                throw std::invalid_argument("unknown fault " + text);
            options.fault = *fault;
            // --fault and --package-fault write the same transaction range, so the later of the
            // two sets it for both.
            options.faultFirst = parsed->first;
            options.faultLast = parsed->last;
        } else if (arg == "--package-fault") {
            const std::string text = value();
            const std::optional<FaultText> parsed = parseFaultText(text);
            const std::optional<WX2Fault> fault =
                parsed ? wx2FaultNamed(parsed->name) : std::nullopt;
            if (!fault)
                throw std::invalid_argument("unknown package fault " + text);
            options.packageFault = *fault;
            options.faultFirst = parsed->first;
            options.faultLast = parsed->last;
        } else if (arg == "--fault-schema") {
            options.faultSchema = true;
        } else if (arg == "--cap") {
            options.bitsPerSecond = std::stoull(value());
        } else if (arg == "--reply-cap") {
            options.replyCap = std::stoull(value());
        } else if (arg == "--latency") {
            options.latency = std::chrono::milliseconds(std::stoul(value()));
        } else if (arg == "--slow-pause") {
            options.slowPause = std::chrono::milliseconds(std::stoul(value()));
        } else {
            throw std::invalid_argument("unknown option " + arg + "\n" + kUsage);
        }
    }
    // With no --generate and no --wx2, one 512x512 image of three bands is served.
    if (sizes.empty() && wx2Sizes.empty())
        sizes.push_back("512x512x3");
    std::vector<testenc::ContainerImage> images;
    std::vector<WX2ServedImage> embedded;
    // Generated images come first, then WX2 ones, and the seed rises across both lists. With seed
    // 1, two --generate and one --wx2 get seeds 1, 2 and 3.
    for (const bool wx2 : {false, true}) {
        for (const std::string& size : wx2 ? wx2Sizes : sizes) {
            testenc::SourceImage source = generatedSource(size, seed, wx2 ? "--wx2" : "--generate");
            if (wx2 && wx2Coding.emptyBlocks)
                flattenRight(source);
            // Only the first picture is written. When it is a WX2 image with --wx2-empty-blocks,
            // it is written after flattening.
            if (!pictureOutput.empty() && images.empty() && embedded.empty())
                writeFile(pictureOutput, testenc::writePnm(source));
            if (wx2) {
                embedded.push_back(generatedWX2(source, encode.levels, seed, wx2Coding, told));
                // The other image the fault sends the code blocks of: the same size and coding,
                // another picture.
                if (options.packageFault == WX2Fault::OtherImageCodeBlocks) {
                    // The seed 1000 higher gives another picture of the same size. It does not
                    // move the running seed.
                    testenc::SourceImage other = generatedSource(size, seed + 1000, "--wx2");
                    if (wx2Coding.emptyBlocks)
                        flattenRight(other);
                    // The empty-block counts of the other image are not printed.
                    std::vector<std::string> unused;
                    embedded.back().other = std::make_shared<WX2ServedImage>(
                        generatedWX2(other, encode.levels, seed + 1000, wx2Coding, unused));
                }
            } else
                images.push_back(
                    {testenc::encodeImage(source, encode), std::nullopt, std::nullopt});
            ++seed;
        }
    }

    // Blocked before the server's threads start, so that only sigtimedwait takes them.
    sigset_t stops;
    // Threads created later inherit this mask. SIGINT and SIGTERM then stay pending for
    // sigtimedwait below instead of going to their default action.
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    TestServer server(std::move(images), std::move(embedded), options);
    if (!output.empty())
        writeFile(output, server.containerFile());
    fixtures::LoopbackHttpServer http;
    server.attach(http, path);
    // The URL is the first line of output, before the empty-block counts and the exchanges.
    std::printf("%s\n", http.url(path).c_str());
    for (const std::string& line : told)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    std::size_t printed = 0;
    // Waits up to 100 ms at a time. sigtimedwait answers -1 on a timeout, so new exchanges are
    // printed about ten times a second until a stop signal is taken.
    const timespec tick{0, 100'000'000};
    while (sigtimedwait(&stops, nullptr, &tick) < 0)
        printExchanges(server, printed);
    // Prints the exchanges that came in after the last tick, before the byte totals.
    printExchanges(server, printed);
    std::printf("bytes in %llu out %llu\n", (unsigned long long)server.bytesIn(),
                (unsigned long long)server.bytesOut());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wavix-testserver: %s\n", e.what());
        return 2;
    }
}
