// Writes seeds of the Wvxlet package fuzz target from the WX2 test server into a folder: its
// schema package and its replies to a request for everything, of an open and a locked image,
// each after the band-count byte the target reads first:
//   wvxlet_seeds FOLDER
#include "testenc/LockEncoder.h"
#include "testenc/NamedFiles.h"
#include "testserver/QueryText.h"
#include "testserver/WX2TestServer.h"

#include <algorithm>
#include <string>

namespace {

using namespace Parvix;
using testserver::Bytes;

// A request for every block header and code block of the image.
Bytes requestForAll(const testserver::WX2ServedImage& image) {
    Bytes out;
    testserver::putPackageHeader(out);
    for (std::size_t s = 0; s < image.layout.subbands.size(); ++s) {
        const auto& subband = image.layout.subbands[s];
        std::vector<std::uint32_t> blocks;
        for (std::uint32_t b = 0; b < subband.blocks.size(); ++b)
            blocks.push_back(b);
        if (blocks.empty())
            continue;
        testserver::putSection(out, testserver::kWX2BlocksNeeded,
                               testserver::blocksNeededBody(std::uint32_t(s), blocks));
        for (std::uint32_t b = 0; b < subband.blocks.size(); ++b) {
            std::vector<std::uint32_t> codeBlocks;
            for (const auto& band : subband.blocks[b].bands)
                for (std::uint32_t k = codeBlocks.size(); k < band.codeBlocks.size(); ++k)
                    codeBlocks.push_back(k);
            if (!codeBlocks.empty())
                testserver::putSection(out, testserver::kWX2CodeBlocksNeeded,
                                       testserver::blocksNeededBody(b, codeBlocks));
        }
    }
    testserver::putPackageTrailer(out);
    return out;
}

Bytes seed(std::uint32_t bands, const std::string& body) {
    Bytes out(body.size() + 1);
    out[0] = std::uint8_t(bands);
    std::copy(body.begin(), body.end(), out.begin() + 1);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    testenc::WX2Picture picture{24, 17, 3, {}};
    for (int i = 0; i < 24 * 17 * 3; ++i)
        picture.samples.push_back(std::uint8_t(i * 37 % 251));
    testenc::WX2EncodeOptions options;
    options.levels = 2;
    options.blockWidth = 8;
    options.blockHeight = 8;
    options.codeBlockWidth = 4;
    options.codeBlockHeight = 4;
    testenc::NamedFiles files;
    for (const bool locked : {false, true}) {
        if (locked)
            options.tableKey = testenc::seededBytes(2, 16);
        const testserver::WX2ServedImage image =
            testserver::wx2ServedImage("i", picture, options, {{"IMAGE::NO_DITHER", {1}, true}});
        testserver::WX2TestServer server({image});
        const std::string prefix = locked ? "server_locked_" : "server_";
        const auto schema = server.answer("/getimage?cat=c&img=i&txn=schema&oif=wvxlet");
        files.push_back({prefix + "schema", seed(3, schema.body)});
        const auto reply = server.answer(
            "/getimage?cat=c&img=i&txn=" + testserver::toHex(requestForAll(image)) + "&oif=wvxlet");
        files.push_back({prefix + "reply", seed(3, reply.body)});
    }
    return testenc::writeNamedFilesMain(argc, argv, files, ".wvl");
}
