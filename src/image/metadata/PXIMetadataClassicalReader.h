#pragma once

#include "image/metadata/PXIMetadataReader.h"
#include "support/stream/PXIOStreamInf.h"

namespace Parvix {

// Reads the classical metadata record stream, the big-endian serialisation of a metadata
// database that Wavix files and JPEG 2000 metadata boxes carry, from a stream positioned at its
// header. Each record becomes an entry; a record replaces any earlier entry of its name, which
// moves it to the end. Owns neither the database nor the stream.
class PXIMetadataClassicalReader : public PXIMetadataReader {
public:
    PXIMetadataClassicalReader(PXIMetadataDatabase& target, PXIOStreamInf& stream)
        : PXIMetadataReader(target), m_stream(&stream) {}

    // 0 at an empty name or after the end mark; Status::MetadataMalformed for a malformed stream,
    // a status of the database (Status::NoMemory) otherwise. The read stops at the first failure;
    // entries added before it stay.
    [[nodiscard]] int read() override;

private:
    PXIOStreamInf* m_stream;
};

} // namespace Parvix
