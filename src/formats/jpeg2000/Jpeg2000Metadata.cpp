/*
 * Reads three kinds of UUID box from a JPEG 2000 source and adds what they carry to a metadata
 * database: a classical metadata stream, the geo chunk of an MSIG box, and the TIFF directory of a
 * GeoJP2 box. The classical and GeoJP2 adders get the payload through uuidPayloadStream. It turns
 * a missing box into status 0 with a null stream, so each caller returns early on a non-zero
 * status or a null stream. The MSIG adder reads the payload bytes directly and parses them itself.
 */
#include "formats/jpeg2000/Jpeg2000Metadata.h"

#include "core/PXStatus.h"
#include "formats/jpeg2000/Jpeg2000ReaderSource.h"
#include "formats/jpeg2000/MsigBox.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/georef/PXGeoTiffMetadata.h"
#include "image/georef/PXITiffDirectory.h"
#include "image/metadata/PXIMetadataClassicalReader.h"
#include "image/metadata/PXIMetadataEditor.h"
#include "support/stream/PXIODynamicMemStream.h"

#include <memory>
#include <vector>

namespace Parvix {
namespace {

// The payload of the UUID box in a memory stream positioned at its start; null (status 0) when
// the file has no such box.
int uuidPayloadStream(Jpeg2000ReaderSource& source, const BoxUuid& identifier,
                      std::unique_ptr<PXIODynamicMemStream>& stream) {
    // The stream is made before the copy because copyUuidBoxTo only writes into a stream its
    // caller supplies.
    stream = newMemoryStream();
    if (!stream)
        return Status::NoMemory;
    const int status = source.copyUuidBoxTo(identifier, *stream);
    if (status != Status::Ok) {
        stream.reset();
        // A missing box becomes Ok with the stream reset to null, so callers must test both the
        // status and the pointer.
        return status == Status::JP2UuidNotFound ? Status::Ok : status;
    }
    // The copy leaves the position after the payload, so rewinding lets the reader start at the
    // payload's first byte.
    return stream->seek(0, PXSeekBegin);
}

} // namespace

int addClassicalMetadata(Jpeg2000ReaderSource& source, PXIMetadataDatabase& database) {
    std::unique_ptr<PXIODynamicMemStream> stream;
    if (const int status = uuidPayloadStream(source, MakerMetadataUuid, stream); status || !stream)
        return status;
    return PXIMetadataClassicalReader(database, *stream).read();
}

int addMsigMetadata(Jpeg2000ReaderSource& source, PXIMetadataDatabase& database) {
    std::vector<std::uint8_t> payload;
    const int status = source.readUuidBox(MsigUuid, payload);
    if (status == Status::JP2UuidNotFound)
        return Status::Ok;
    if (status != Status::Ok)
        return status;
    MsigBox box;
    // Anything short of a full parse fails this adder, unlike a missing box or a missing geo
    // chunk, which both answer 0.
    if (box.parse(payload.data(), payload.size()) != MsigBox::kParsed)
        return Status::JP2MsigNotParsed;
    const auto terms = box.geoChunk();
    if (!terms)
        return Status::Ok;
    const auto& d = *terms;
    // The box keeps the y resolution as a positive number of map units per row.
    const PXIGeoCoordinates geo(d[4], d[5], d[0], -d[3], d[1], d[2]);
    return PXIMetadataEditor(database).setGeoCoordinates(geo);
}

int addGeoJp2Metadata(Jpeg2000ReaderSource& source, PXIMetadataDatabase& database) {
    std::unique_ptr<PXIODynamicMemStream> stream;
    if (const int status = uuidPayloadStream(source, GeoJp2Uuid, stream); status || !stream)
        return status;
    PXITiffDirectory directory;
    if (const int status = directory.read(*stream))
        return status;
    return metadataFromGeoTiffDirectory(directory, database);
}

} // namespace Parvix
