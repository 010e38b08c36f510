// Encodes a binary PGM (grey) or PPM (RGB) picture as a WX2 file:
//   wx2_encode IN.pnm OUT.wx2 [--levels N] [--step S] [--block W H] [--codeblock W H]
//                             [--irregular] [--no-dither] [--metadata NAME=TEXT]...
//                             [--metadata-numbers NAME=V[,V...]]...
#include "testenc/ImageContainer.h"
#include "testenc/wx2/WX2FileWriter.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Parvix::testenc::WX2EncodeOptions;
using Parvix::testenc::WX2Picture;

// Reads the header fields with stream extraction, so any whitespace may separate them; only the P5
// and P6 binary forms with a maximum of 255 pass, so each sample is one byte.
WX2Picture readPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    WX2Picture p;
    in >> magic >> p.width >> p.height >> maxValue;
    // Consumes the single whitespace byte that ends the header; without it, the read would start
    // on that byte and shift every sample by one.
    in.get();
    if (!in || (magic != "P5" && magic != "P6") || maxValue != 255) {
        throw std::runtime_error("not an 8-bit binary PGM or PPM: " + path);
    }
    // P5 is one grey band and P6 is three interleaved RGB bands, so a 4 by 2 P6 picture needs 4 x
    // 2 x 3 = 24 sample bytes.
    p.bands = magic == "P5" ? 1 : 3;
    p.samples.resize(static_cast<std::size_t>(p.width) * p.height * p.bands);
    in.read(reinterpret_cast<char*>(p.samples.data()),
            static_cast<std::streamsize>(p.samples.size()));
    if (!in) {
        throw std::runtime_error("short picture: " + path);
    }
    return p;
}

const char* const kUsage = "usage: wx2_encode IN.pnm OUT.wx2 [--levels N] [--step S] [--block W H]"
                           " [--codeblock W H] [--irregular] [--no-dither]"
                           " [--metadata NAME=TEXT]... [--metadata-numbers NAME=V[,V...]]...\n";

// A command line that cannot be used, told with the usage and exit status 2 (a failure to read
// or write the pictures is 1).
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Consumes the value after the option at argv[i] and leaves i on it, so the caller's loop then
// moves past both; std::atoi gives 0 for text that is not a number.
int number(char** argv, int& i, int argc) {
    if (i + 1 >= argc) {
        throw UsageError(std::string("missing value after ") + argv[i]);
    }
    return std::atoi(argv[++i]);
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Every argument is checked for --help, the two file positions included, so it answers
        // even without files and before any other check.
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--help") {
                std::cout << kUsage;
                return 0;
            }
        }
        if (argc < 3)
            throw UsageError("an input and an output file are needed");
        WX2EncodeOptions options;
        std::vector<std::pair<std::string, std::string>> metadata;
        std::vector<std::pair<std::string, std::vector<double>>> metadataNumbers;
        // Options start at index 3 because argv[1] and argv[2] are the input and output paths.
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--levels") {
                options.levels = number(argv, i, argc);
            } else if (arg == "--step") {
                if (i + 1 >= argc) {
                    throw UsageError("missing value after --step");
                }
                options.step = std::strtof(argv[++i], nullptr);
            } else if (arg == "--block") {
                // Each call to number advances i, so --block 64 32 gives width 64 and height 32.
                options.blockWidth = number(argv, i, argc);
                options.blockHeight = number(argv, i, argc);
            } else if (arg == "--codeblock") {
                options.codeBlockWidth = number(argv, i, argc);
                options.codeBlockHeight = number(argv, i, argc);
            } else if (arg == "--irregular") {
                options.irregularBlocks = true;
            } else if (arg == "--no-dither") {
                options.dither = false;
            } else if (arg == "--metadata" && i + 1 < argc) {
                const std::string entry = argv[++i];
                const std::size_t eq = entry.find('=');
                if (eq == std::string::npos)
                    throw UsageError("--metadata NAME=TEXT");
                metadata.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
            } else if (arg == "--metadata-numbers" && i + 1 < argc) {
                const std::string entry = argv[++i];
                const std::size_t eq = entry.find('=');
                if (eq == std::string::npos)
                    throw UsageError("--metadata-numbers NAME=V[,V...]");
                std::vector<double> values;
                std::size_t start = eq + 1;
                // Splits the text after '=' at each comma: for "gain=1.5,2" the pieces are "1.5"
                // and then "2", whose end std::min sets to the string's end; start then passes the
                // size and the loop stops.
                while (start <= entry.size()) {
                    const std::size_t comma = std::min(entry.find(',', start), entry.size());
                    values.push_back(std::stod(entry.substr(start, comma - start)));
                    start = comma + 1;
                }
                metadataNumbers.emplace_back(entry.substr(0, eq), std::move(values));
            } else {
                throw UsageError("unknown option " + arg);
            }
        }
        // The metadata is built only when an entry was given, so options.metadata otherwise keeps
        // its default.
        if (!metadata.empty() || !metadataNumbers.empty())
            options.metadata = Parvix::testenc::classicalMetadata(metadata, metadataNumbers);
        // The picture is read only after the whole command line is checked, so a usage error is
        // reported before the input is opened.
        const auto bytes = Parvix::testenc::wx2EncodeFile(readPnm(argv[1]), options);
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return out ? 0 : 1;
    } catch (const UsageError& e) {
        std::cerr << "wx2_encode: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "wx2_encode: " << e.what() << "\n";
        return 1;
    }
}
