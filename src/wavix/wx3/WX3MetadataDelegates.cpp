/*
 * Supplies the bytes of copied metadata items when a target database writes them, optionally
 * prefixed with their big-endian u32 length.
 */
#include "wavix/wx3/WX3MetadataDelegates.h"

#include "core/PXStatus.h"
#include "support/stream/PXBigEndianStream.h"
#include "support/stream/PXStreamOperations.h"

namespace Parvix {

int CopierDelegate::copy(const WX3MetadataDesc&, PXIOStreamInf& target) {
    // From the start each time: a database may be written more than once.
    if (const int status = m_bytes->seek(0, PXSeekBegin))
        return status;
    // Any copy status other than Ok becomes Status::Failure.
    return copyWholeStream(target, *m_bytes) == Status::Ok ? Status::Ok : Status::Failure;
}

int WX3MetadataInternalAdderDelegate::write(PXIOStreamInf& stream) {
    if (!m_adder->wantsLengthPrefix())
        return m_adder->copy(m_key, stream);
    // A prefix needs the length first, so the item is buffered in memory and its size is taken
    // from the stream position.
    std::unique_ptr<PXIODynamicMemStream> memory = newMemoryStream();
    if (!memory)
        return Status::WX3ShortWrite;
    if (const int status = m_adder->copy(m_key, *memory))
        return status;
    const std::int64_t size = memory->tell();
    // A size beyond 32 bits cannot be written in the prefix.
    if (size < 0 || size > 0xFFFFFFFFll)
        return Status::WX3ShortWrite;
    if (!PXBigEndianStream(stream).writeU32(std::uint32_t(size)))
        return Status::WX3ShortWrite;
    if (const int status = memory->seek(0, PXSeekBegin))
        return status;
    return copyWholeStream(stream, *memory);
}

} // namespace Parvix
