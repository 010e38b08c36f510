// Opens a WX2 stream from hostile bytes and decodes scenes of at most 64 x 64 pixels at full,
// magnified and reduced resolution, in memory and through an over-long sub-stream: every step
// must answer a status, and nothing may hang, leak or read out of bounds.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "wavix/wx2/WX2Decoder.h"
#include "wavix/wx2/WX2FileDBInfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Parvix;

namespace {

using fuzzing::require;

PXColorScheme schemeOf(int bands) {
    return bands == 1 ? PXColorSchemeGray : bands == 3 ? PXColorSchemeRGB : PXColorSchemeCMYK;
}

void decodeScene(WX2DBInfo& db, int level) {
    WX2Rect extent;
    if (db.regionAtLevel(level - db.levelShift(), extent) != Status::Ok) {
        return;
    }
    const WX2Rect scene{extent.x0, extent.y0, std::min(extent.x1, extent.x0 + 63),
                        std::min(extent.y1, extent.y0 + 63)};
    WX2Decoder decoder(db);
    if (decoder.setScene(scene, level, 16, nullptr) != Status::Ok) {
        return;
    }
    const int bands = db.bands();
    const PXIPixel pixel(schemeOf(bands), static_cast<std::uint16_t>(bands), PXSampleTypeUInt8);
    for (int i = 0; i < decoder.stripCount(); ++i) {
        const WX2Rect strip = decoder.stripRect(i);
        PXIBandBuffer buffer(pixel, static_cast<std::uint32_t>(strip.width()),
                             static_cast<std::uint32_t>(strip.height()));
        if (decoder.decodeStrip(buffer) != Status::Ok) {
            break;
        }
    }
    require(decoder.endScene() == Status::Ok);
}

int walk(std::unique_ptr<PXIOStreamInf> stream) {
    if (!stream) {
        return -1;
    }
    WX2FileDBInfo db(std::shared_ptr<PXIOStreamInf>(std::move(stream)), nullptr, true, true, true);
    const int status = db.readDatabase();
    if (status != Status::Ok) {
        return status;
    }
    for (int level : {0, -1, std::min(db.levels(), 2)}) {
        decodeScene(db, level);
    }
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int direct = walk(fuzzing::memoryStreamOf(data, size));
    const int windowed = walk(fuzzing::overlongWindowOf(data, size));
    require(direct == windowed);
    return 0;
}
