// The boxes of JP2/JPX data: the header's palette, component mapping and channels, the
// top-level walk into box objects (associations, labels, number lists, XML and UUID boxes),
// the look-up of UUID boxes by identifier, the MSIG payload,
// and every box written back through a compressed target; then the GML-JP2 reader manager over the
// same source (the metadata boxes into readers, the "gml.data" association through GDAL). The
// input is also parsed as an MSIG payload on its own. It is read from a memory stream and through a
// window claiming far more than its parent holds: both must answer the same.
#include "FuzzStreams.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/GMLJP2ReaderManager.h"
#include "formats/jpeg2000/J2KCompressedTarget.h"
#include "formats/jpeg2000/Jpeg2000BoxIds.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "formats/jpeg2000/MsigBox.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Parvix;

namespace {

struct Outcome {
    int status = -1;
    std::vector<int> answers;
    std::vector<std::uint8_t> written;
};

void lookUp(Jpeg2000ReaderSource& source, const BoxUuid& id, Outcome& out) {
    std::vector<std::uint8_t> data;
    const int status = source.readUuidBox(id, data);
    out.answers.push_back(status);
    if (status != Status::Ok)
        return;
    MsigBox msig;
    out.answers.push_back(msig.parse(data.data(), data.size()));
    out.written.insert(out.written.end(), data.begin(), data.end());
}

Outcome walk(std::unique_ptr<PXIOStreamInf> stream) {
    Outcome out;
    Jpeg2000ReaderStreamSource source;
    out.status = source.openStream(*stream, nullptr);
    if (out.status != Status::Ok)
        return out;
    if (const jp2kit::JpxSource* jpx = source.jpxSource()) {
        for (const jp2kit::ChannelMapping& m : jpx->componentMappings())
            out.answers.insert(out.answers.end(), {m.component, m.lut});
        if (const std::optional<jp2kit::Palette>& palette = jpx->palette()) {
            out.answers.insert(out.answers.end(), palette->depth.begin(), palette->depth.end());
            for (int column = 0; column < palette->columns(); ++column)
                for (const std::int64_t sample : {-1, 0, palette->entries - 1, 70000})
                    out.answers.push_back(int(palette->value(sample, column) & 0x7FFFFFFF));
        }
    }
    for (const BoxUuid& id : {MakerMetadataUuid, MsigUuid, GeoJp2Uuid})
        lookUp(source, id, out);
    auto target = newMemoryStream();
    fuzzing::require(target != nullptr);
    J2KCompressedTarget compressed(*target);
    jp2kit::FamilyTarget family;
    fuzzing::require(family.open(&compressed));
    for (const auto& box : source.boxes()) {
        if (box->kind() == JPXBox::UUID)
            lookUp(source, static_cast<const JPXBoxUUID&>(*box).identifier(), out);
        if (box->kind() == JPXBox::Assoc) {
            const std::string* label = static_cast<const JPXBoxAssoc&>(*box).labelText();
            out.answers.push_back(label != nullptr && *label == "gml.data");
        }
        out.answers.push_back(box->write(&family, nullptr));
    }
    const auto size = std::uint32_t(target->tell());
    std::vector<std::uint8_t> written(size);
    fuzzing::require(target->seek(0, PXSeekBegin) == Status::Ok);
    fuzzing::require(target->read(written.data(), size) == size);
    out.written.insert(out.written.end(), written.begin(), written.end());
    const auto manager = GMLJP2ReaderManager::create();
    fuzzing::require(static_cast<bool>(manager));
    out.answers.push_back(manager->initialize(source));
    out.answers.push_back(manager->gmlGeoCoordinates().has_value());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MsigBox msig;
    (void)msig.parse(data, size);
    auto memory = fuzzing::memoryStreamOf(data, size);
    if (!memory)
        return 0;
    const Outcome direct = walk(std::move(memory));
    const Outcome windowed = walk(fuzzing::overlongWindowOf(data, size));
    fuzzing::require(direct.status == windowed.status);
    fuzzing::require(direct.answers == windowed.answers);
    fuzzing::require(direct.written == windowed.written);
    return 0;
}
