// Writes a WX3 or WX4 container of one or more images from PGM/PPM files or generated pictures.
// Run with --help for the options.
#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Parvix::testenc;

// Help text printed by --help to stdout, and to stderr when the output or every image source is
// missing.
const char* const kUsage =
    "usage: wavix-testenc [options] OUTPUT\n"
    "images (one or more, in container order):\n"
    "  --input FILE            binary PGM (P5) or PPM (P6), 8 or 16 bit\n"
    "  --generate WxHxB[:SEED] a synthetic picture of B bands\n"
    "container:\n"
    "  --wx3 | --wx4           generation (default --wx4)\n"
    "  --contents              a version-1 contents packet first\n"
    "every image:\n"
    "  --levels N              wavelet levels (default 2)\n"
    "  --subblock S            subblock size (default 64)\n"
    "  --sample CODE           5 u8, 6 s8, 7 u16, 8 s16, 9 u32, 10 s32, 13 float\n"
    "                          (default 5, or 7 for 16-bit input)\n"
    "  --range MIN,MAX         dynamic range (default the sample type's)\n"
    "  --claim-range MIN,MAX   the header claims this range, whatever the samples; each end\n"
    "                          a 32-bit word, signed or not (4294967295 is 0xFFFFFFFF)\n"
    "  --scale SCALE,OFFSET    float scale and offset of every band\n"
    "  --colour CODE           colour code (default by band count)\n"
    "  --transform P2          colour transform code (default 4 for 3+ bands)\n"
    "  --order subband|pipe    subblock ordering (default subband)\n"
    "  --layout interleaved|data-first|raster-block (default interleaved)\n"
    "  --minor 0|1             planeset minor version (default 1)\n"
    "  --length-bytes 1|2|4|8  width of the planeset's length field (default 8)\n"
    "  --sections N            raster-block sections (default 2)\n"
    "  --coarsen               coarse details with correction bands\n"
    "  --planes coded|raw|alternating|raw-then-coded (default coded)\n"
    "  --distortion            records carry distortion values\n"
    "  --crop X0,Y0,X1,Y1[,SHIFT] crop at the stored level SHIFT (default 0)\n"
    "  --geo X,Y,XRES,YRES     image-info header with a geo transform\n"
    "  --metadata NAME=TEXT    a text entry of the image's metadata (repeatable)\n"
    "  --metadata-numbers NAME=V[,V...] a 64-bit float entry of the image's metadata\n"
    "                          (repeatable)\n"
    "  --lock PASSWORD         an image lock opened by the password\n"
    "  --scale-lock TOP,BASE   with --lock: a scale lock of key indices 0..TOP from level BASE\n"
    "                          (finer levels open), every key opened by the password\n"
    "  --seed N                seed of generated pictures without one (default 1)\n";

// Splits on commas and parses each item with std::stod, which throws on text that is not a number;
// like every throw here, that reaches main and exits with status 2.
std::vector<double> numbers(const std::string& text, std::size_t least, std::size_t most) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stod(item));
    if (out.size() < least || out.size() > most)
        throw std::invalid_argument("wrong number of values in '" + text + "'");
    return out;
}

// Reads the whole file as binary bytes; an unopenable path throws.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::invalid_argument("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PlanePolicy policyOf(const std::string& name) {
    if (name == "coded")
        return PlanePolicy::AllCoded;
    if (name == "raw")
        return PlanePolicy::AllRaw;
    if (name == "alternating")
        return PlanePolicy::Alternating;
    if (name == "raw-then-coded")
        return PlanePolicy::RawThenCoded;
    throw std::invalid_argument("unknown plane policy " + name);
}

std::uint8_t layoutOf(const std::string& name) {
    if (name == "interleaved")
        return kLayoutInterleaved;
    if (name == "data-first")
        return kLayoutDataFirst;
    if (name == "raster-block")
        return kLayoutRasterBlock;
    throw std::invalid_argument("unknown layout " + name);
}

// Each source pushed by run sets exactly one of the two strings.
struct Source {
    std::string path;     // or
    std::string generate; // WxHxB[:SEED]
};

// A file path wins over a generated picture. lo and hi bound only the generated samples.
SourceImage load(const Source& source, std::uint32_t seed, std::int32_t lo, std::int32_t hi) {
    if (!source.path.empty())
        return readPnm(readFile(source.path));
    unsigned long w = 0, h = 0, b = 0;
    unsigned long s = seed;
    // At least width, height and band count must parse; without ":SEED" the --seed value stays,
    // e.g. "64x32x3" keeps s = seed while "64x32x3:7" gives s = 7.
    if (std::sscanf(source.generate.c_str(), "%lux%lux%lu:%lu", &w, &h, &b, &s) < 3)
        throw std::invalid_argument("--generate WxHxB[:SEED]");
    return generatedImage(std::uint32_t(w), std::uint32_t(h), b, std::uint32_t(s), lo, hi);
}

// Parses every option into one EncodeOptions before any image is built, so image options apply to
// all images whatever their position. The exceptions are --lock, which uses the seed as set so
// far, and --help, which exits at once.
int run(int argc, char** argv) {
    EncodeOptions options;
    std::vector<Source> sources;
    std::array<std::uint8_t, 4> version = kWX4Version;
    bool contents = false;
    bool sampleGiven = false;
    std::uint32_t seed = 1;
    std::optional<InfoHeader> info;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<std::pair<std::string, std::vector<double>>> metadataNumbers;
    std::string output;
    std::optional<std::vector<double>> scaleLock;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument as this option's value and advances the loop index past it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--input") {
            sources.push_back({value(), ""});
        } else if (arg == "--generate") {
            sources.push_back({"", value()});
        } else if (arg == "--wx3") {
            version = kWX3Version;
        } else if (arg == "--wx4") {
            version = kWX4Version;
        } else if (arg == "--contents") {
            contents = true;
        } else if (arg == "--levels") {
            options.levels = std::stoi(value());
        } else if (arg == "--subblock") {
            options.subblock = std::uint16_t(std::stoul(value()));
        } else if (arg == "--sample") {
            options.sampleCode = std::uint8_t(std::stoul(value()));
            sampleGiven = true;
        } else if (arg == "--range") {
            const auto v = numbers(value(), 2, 2);
            options.range = std::pair{std::int32_t(v[0]), std::int32_t(v[1])};
        } else if (arg == "--claim-range") {
            const auto v = numbers(value(), 2, 2);
            // Accepts whole numbers from -2^31 to 2^32 - 1 and keeps their 32-bit pattern, so
            // 4294967295 and -1 both become -1. A NaN fails the range test.
            const auto word = [](double end) {
                if (!(end >= -2147483648.0 && end <= 4294967295.0) || end != std::floor(end))
                    throw std::invalid_argument("--claim-range takes 32-bit words");
                return std::int32_t(std::uint32_t(std::int64_t(end)));
            };
            options.claimedRange = std::pair{word(v[0]), word(v[1])};
        } else if (arg == "--scale") {
            const auto v = numbers(value(), 2, 2);
            // A single entry here is widened to one per band for each image later in the loop over
            // sources.
            options.perBand.assign(1, {float(v[0]), float(v[1])});
        } else if (arg == "--colour") {
            options.colourCode = std::uint8_t(std::stoul(value()));
        } else if (arg == "--transform") {
            options.colourTransform = std::uint8_t(std::stoul(value()));
        } else if (arg == "--order") {
            const std::string v = value();
            if (v != "pipe" && v != "subband")
                throw std::invalid_argument("--order subband|pipe");
            options.ordering = v == "pipe" ? kPipeOrder : kSubbandOrder;
        } else if (arg == "--layout") {
            options.layout = layoutOf(value());
        } else if (arg == "--minor") {
            options.minor = std::uint8_t(std::stoul(value()));
        } else if (arg == "--length-bytes") {
            options.lengthWidth = std::stoi(value());
        } else if (arg == "--sections") {
            options.sections = std::uint32_t(std::stoul(value()));
        } else if (arg == "--coarsen") {
            options.coarsen = true;
        } else if (arg == "--planes") {
            options.policy = policyOf(value());
        } else if (arg == "--distortion") {
            options.distortion = true;
        } else if (arg == "--crop") {
            // A fifth value is the crop's level shift; it defaults to 0.
            const auto v = numbers(value(), 4, 5);
            options.crop = Crop{std::uint32_t(v[0]), std::uint32_t(v[1]), std::uint32_t(v[2]),
                                std::uint32_t(v[3]), std::uint8_t(v.size() == 5 ? v[4] : 0)};
        } else if (arg == "--geo") {
            const auto v = numbers(value(), 4, 4);
            info = InfoHeader{};
            // Positions 0, 1, 4 and 5 take the four given values; positions 2 and 3 are zero.
            info->geo = std::array<double, 6>{v[0], v[1], 0.0, 0.0, v[2], v[3]};
        } else if (arg == "--metadata") {
            const std::string v = value();
            // Splits at the first '=', so the text may itself contain '='.
            const auto eq = v.find('=');
            if (eq == std::string::npos)
                throw std::invalid_argument("--metadata NAME=TEXT");
            metadata.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--metadata-numbers") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos)
                throw std::invalid_argument("--metadata-numbers NAME=V[,V...]");
            // Takes 1 to 16 numbers after the name.
            metadataNumbers.emplace_back(v.substr(0, eq), numbers(v.substr(eq + 1), 1, 16));
        } else if (arg == "--lock") {
            const std::string password = value();
            // A later --lock replaces an earlier one. The key's bytes come from the seed current
            // at this point, so a --seed given after --lock does not change them.
            options.lock =
                LockRecipe{1, 0, 0, {}, {LockKey{1, seededBytes(seed, 24), password}}, false};
        } else if (arg == "--scale-lock") {
            // Stored and applied only after parsing, so it may precede --lock.
            scaleLock = numbers(value(), 2, 2);
        } else if (arg == "--seed") {
            seed = std::uint32_t(std::stoul(value()));
        } else if (!arg.empty() && arg[0] == '-') {
            throw std::invalid_argument("unknown option " + arg);
        } else if (output.empty()) {
            output = arg;
        } else {
            throw std::invalid_argument("one output file only");
        }
    }
    if (output.empty() || sources.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Must run after parsing, when --lock and --seed are both settled. The bound tests also reject
    // NaN.
    if (scaleLock) {
        if (!options.lock || !((*scaleLock)[0] >= 0 && (*scaleLock)[0] <= 15) ||
            !((*scaleLock)[1] >= 0 && (*scaleLock)[1] <= 255))
            throw std::invalid_argument("--scale-lock TOP,BASE needs --lock, TOP 0 to 15");
        const auto top = std::uint8_t((*scaleLock)[0]);
        options.lock->kind = 2;
        options.lock->top = top;
        options.lock->base = std::uint8_t((*scaleLock)[1]);
        const LockKey key = options.lock->keys.front();
        // Key 0 is the --lock key; one key is added per index 1 to TOP, with bytes from seed +
        // index and the same password, so TOP = 3 gives 4 keys.
        for (std::uint8_t index = 1; index <= top; ++index)
            options.lock->keys.push_back(
                LockKey{key.providerType, seededBytes(seed + index, 24), key.password});
    }
    std::vector<ContainerImage> images;
    for (const Source& source : sources) {
        // Each image gets its own copy, so the sample code and per-band scales chosen for one
        // image do not carry over to the next.
        EncodeOptions o = options;
        // Generated pictures fill the explicit range, else 0..255.
        const auto range = o.range.value_or(std::pair{0, 255});
        SourceImage image = load(source, seed, range.first, range.second);
        // Without --sample, a largest sample above 255 selects code 7 (u16), otherwise 5 (u8).
        // Only the maximum is checked, not negative samples.
        if (!sampleGiven) {
            std::int32_t highest = 0;
            for (const Plane& p : image.bands)
                for (const std::int32_t v : p.samples)
                    highest = std::max(highest, v);
            o.sampleCode = highest > 255 ? 7 : 5;
        }
        if (o.perBand.size() == 1)
            o.perBand.assign(image.bands.size(), o.perBand[0]);
        // Every image shares the same info header and the same metadata entries.
        ContainerImage item{encodeImage(image, o), info, {}};
        if (!metadata.empty() || !metadataNumbers.empty())
            item.metadata = classicalMetadata(metadata, metadataNumbers);
        images.push_back(std::move(item));
    }
    const Bytes bytes = writeContainer(version, images, contents);
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Exit status 1 is a write failure; 2 is a usage error or any exception; 0 is success or
    // --help.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wavix-testenc: %s\n", e.what());
        return 2;
    }
}
