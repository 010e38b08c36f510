/*
 * Adapts the kit's compressed output to a program stream; a rewrite is done by seeking back and
 * later returning to where it began.
 */
#include "formats/jpeg2000/J2KCompressedTarget.h"

#include "core/PXStatus.h"

namespace Parvix {

bool J2KCompressedTarget::write(const std::uint8_t* buffer, int count) {
    if (count < 0)
        return false;
    return m_stream.write(buffer, std::uint32_t(count)) == std::uint32_t(count);
}

// At position 500 with a backtrack of 20, writing resumes at 480 and endRewrite returns to 500.
bool J2KCompressedTarget::startRewrite(std::int64_t backtrack) {
    const std::int64_t position = m_stream.tell();
    if (backtrack < 0 || position < 0 || backtrack > position)
        return false;
    if (m_stream.seek(-backtrack, PXSeekCurrent) != Status::Ok)
        return false;
    m_rewriteFrom = position;
    return true;
}

bool J2KCompressedTarget::endRewrite() {
    if (m_rewriteFrom < 0)
        return false;
    const std::int64_t position = m_rewriteFrom;
    // The rewrite counts as ended even when the seek fails.
    m_rewriteFrom = -1;
    return m_stream.seek(position, PXSeekBegin) == Status::Ok;
}

} // namespace Parvix
