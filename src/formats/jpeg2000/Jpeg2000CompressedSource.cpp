/*
 * Passes the kit's reads and absolute seeks through to the program stream, turning the stream's
 * answers into the kit's byte counts and flags.
 */
#include "formats/jpeg2000/Jpeg2000CompressedSource.h"

#include "core/PXStatus.h"

namespace Parvix {

int Jpeg2000CompressedSource::read(std::uint8_t* buffer, int count) {
    if (count <= 0)
        return 0;
    return int(m_stream.read(buffer, std::uint32_t(count)));
}

bool Jpeg2000CompressedSource::seek(std::int64_t offset) {
    return m_stream.seek(offset, PXSeekBegin) == Status::Ok;
}

} // namespace Parvix
