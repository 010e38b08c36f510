/*
 * Measures a stream's size, and opens and closes the stream around a source's use, keeping its
 * read position across a close so that the next resume continues where suspend stopped.
 */
#include "formats/jpeg2000/Jpeg2000CompressedSourceControl.h"

#include "core/PXStatus.h"
#include "support/stream/PXStreamOperations.h"

namespace Parvix {

std::int64_t Jpeg2000CompressedSourceControl::size() {
    // A failed resume leaves the size at -1, so the next call measures again.
    if (m_size < 0) {
        if (resume() != Status::Ok)
            return -1;
        m_size = streamSize(m_stream);
        (void)suspend();
    }
    return m_size;
}

int Jpeg2000CompressedSourceControl::resume() {
    if (m_stream.isOpened())
        return Status::Ok;
    if (const int status = m_stream.open())
        return status;
    return m_stream.seek(m_position, PXSeekBegin);
}

int Jpeg2000CompressedSourceControl::suspend() {
    if (m_keepOpen || !m_stream.isOpened())
        return Status::Ok;
    const std::int64_t position = m_stream.tell();
    // A failed tell keeps the earlier position instead of storing a negative one.
    if (position >= 0)
        m_position = position;
    return m_stream.close();
}

} // namespace Parvix
