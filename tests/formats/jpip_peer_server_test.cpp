// The JPIP client against a real server: OpenJPEG's opj_server behind lighttpd, started by
// tests/support/jpip-peer/serve. Every resolution level of each file, streamed, equals what
// opj_decompress makes of the file at that level.
#include "JpipScenes.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/JPIPDownloader.h"
#include "formats/jpeg2000/Jpeg2000BoxIds.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "support/fixtures/HttpTestEnvironment.h"
#include "support/fixtures/JpipPeerServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Parvix {
namespace {

struct PeerFile {
    const char* name;
    int width;
    int height;
    int components;
    int precision;
    // The peer's index needs PLT (or SOP) markers.
    const char* options;
    // Decomposition levels, one fewer than the resolutions opj_compress is given with -n: "-n 4"
    // gives 3.
    int levels;
};

// The files vary the progression order, tiling, quality layers (-r), precinct sizes (-c) and
// marker kind (PLT or SOP).
const PeerFile kFiles[] = {
    {"rgb_tiled.jp2", 200, 136, 3, 8, "-PLT -p RPCL -t 64,64 -n 4", 3},
    {"rgb_layered.jp2", 272, 256, 3, 8, "-PLT -p RPCL -r 40,10,1 -n 5 -c [32,32],[32,32],[64,64]",
     4},
    {"grey.jp2", 140, 136, 1, 8, "-PLT -r 30,8,2 -n 4", 3},
    {"grey_tiled_layered.jp2", 100, 100, 1, 12, "-PLT -p CPRL -t 48,48 -r 20,5 -n 3", 2},
    {"rgb_pcrl_sop.jp2", 160, 120, 3, 8, "-SOP -p PCRL -r 20,4 -n 3 -c [64,64]", 2},
};

// A GeoJP2 box put into one file after its header box: the server sends it behind a placeholder.
const std::vector<std::uint8_t> kGeoPayload{'g', 'e', 'o', 't', 'i', 'f', 'f', 0, 1, 2, 3};

std::vector<std::uint8_t> withGeoBox(const std::vector<std::uint8_t>& file) {
    // Signature (12), file type (20), then the header box.
    const std::size_t header = 32;
    // The header box's four-byte big-endian length, counted from offset 32, gives where the new
    // box goes.
    const std::size_t at =
        header + (std::size_t(file[header]) << 24 | std::size_t(file[header + 1]) << 16 |
                  std::size_t(file[header + 2]) << 8 | file[header + 3]);
    std::vector<std::uint8_t> out(file.begin(), file.begin() + std::ptrdiff_t(at));
    // Box header: a four-byte big-endian length whose top three bytes are zero (8 + 16 + 11 = 35
    // fits in one byte), then the type 'uuid'.
    for (const char c : {'\0', '\0', '\0', char(8 + 16 + kGeoPayload.size()), 'u', 'u', 'i', 'd'})
        out.push_back(std::uint8_t(c));
    // The 16-byte UUID comes before the payload.
    for (const std::uint8_t b : GeoJp2Uuid)
        out.push_back(b);
    for (const std::uint8_t b : kGeoPayload)
        out.push_back(b);
    // Everything after the header box follows the new box unchanged.
    for (std::size_t i = at; i < file.size(); ++i)
        out.push_back(file[i]);
    return out;
}

using formats_test::downloadAll;
using formats_test::samples;

std::vector<double> decoded(const std::string& path, int level) {
    // opj_decompress is run with "-r level", which discards that many of the finest resolutions.
    const auto image = fixtures::opjDecompress(path, "-r " + std::to_string(level));
    EXPECT_TRUE(image.has_value()) << path << " level " << level;
    std::vector<double> out;
    // The component planes are joined in order; a failed decode returns an empty vector after
    // recording the failure.
    if (image)
        for (const auto& component : image->components)
            out.insert(out.end(), component.samples.begin(), component.samples.end());
    return out;
}

TEST(JpipPeerServer, EveryLevelOfEachFileEqualsOpenJpegsDecoder) {
    const fixtures::HttpTestEnvironment environment;
    fixtures::TempDir dir;
    for (const PeerFile& f : kFiles) {
        const std::string path = dir.file(f.name);
        ASSERT_TRUE(fixtures::opjCompress(
            fixtures::patternImage(f.width, f.height, f.components, f.precision, false), path,
            f.options))
            << f.name;
    }
    // Only grey.jp2 gets the geo box; the read at the end checks it for that file alone.
    dir.writeFile(kFiles[2].name, withGeoBox(dir.readFile(kFiles[2].name)));

    // The server starts only after every file in dir is written and patched.
    const fixtures::JpipPeerServer server(TELLURA_JPIP_PEER_SERVE, TELLURA_JPIP_PEER_INDEX,
                                          dir.path());
    ASSERT_TRUE(server.running()) << server.why();

    for (const PeerFile& f : kFiles) {
        SCOPED_TRACE(f.name);
        JPIPDownloader downloader;
        ASSERT_EQ(downloader.connect(server.authority().c_str(), nullptr,
                                     server.target(f.name).c_str(), "http", nullptr),
                  Status::Ok);
        const StageRef<JPCReader> reader = JPCReader::create();
        ASSERT_EQ(reader->initialize(nullptr, downloader, 0, true, -1.0f, nullptr), Status::Ok);
        // The coarsest view is 1/2^levels; with 3 levels that is 1/8.
        ASSERT_EQ(reader->minMagnification(), 1.0 / (1 << f.levels));
        // From the coarsest level to full size, each window adds finer data to the same
        // downloader.
        for (int level = f.levels; level >= 0; --level) {
            SCOPED_TRACE(level);
            const int scale = 1 << level;
            // Sizes are rounded up: at level 3, 200 by 136 becomes (200+7)/8 = 25 by (136+7)/8 =
            // 17.
            const PXISceneRect scene(0, 0, (f.width + scale - 1) / scale,
                                     (f.height + scale - 1) / scale, 1.0 / scale);
            ASSERT_EQ(downloadAll(downloader, scene), Status::Ok);
            EXPECT_EQ(samples(*reader, scene), decoded(dir.file(f.name), level));
            // The server ended the window: its pictures, and coarser ones, are as good as they
            // get; a finer one is not (the cache counts a view whole only on that word).
            bool best = false;
            ASSERT_EQ(downloader.isBestQuality(scene, best), Status::Ok);
            EXPECT_TRUE(best);
            const PXISceneRect coarser(0, 0, scene.width() / 2, scene.height() / 2,
                                       scene.magnification() / 2);
            ASSERT_EQ(downloader.isBestQuality(coarser, best), Status::Ok);
            EXPECT_TRUE(best);
            // Level 0 is full size, so there is no finer view to ask about.
            if (level > 0) {
                const PXISceneRect finer(0, 0, scene.width() * 2, scene.height() * 2,
                                         scene.magnification() * 2);
                ASSERT_EQ(downloader.isBestQuality(finer, best), Status::Ok);
                EXPECT_FALSE(best);
            }
        }
        // The address comparison picks out kFiles[2], the file given the geo box.
        if (&f == &kFiles[2]) {
            std::vector<std::uint8_t> geo;
            // readUuidBox returns what follows the UUID inside the box.
            ASSERT_EQ(downloader.readUuidBox(GeoJp2Uuid, geo), Status::Ok);
            EXPECT_EQ(geo, kGeoPayload);
        }
    }
}

} // namespace
} // namespace Parvix
