/*
 * Measures and writes the framing shared by every section. writeSection puts the FF mark and the
 * type before the subclass's body, and sectionSize measures a section by writing it to a memory
 * stream.
 */
#include "wavix/net/WX2MsgSec.h"

#include "support/stream/PXIODynamicMemStream.h"

namespace Parvix {

std::int64_t WX2MsgSec::sectionSize() const {
    auto memory = newMemoryStream();
    if (!memory || !writeSection(*memory))
        return -1;
    // After writing from the start of a fresh stream, the position equals the bytes written.
    return memory->tell();
}

bool WX2MsgSec::writeSection(PXIOStreamInf& out) const {
    PXBigEndianStream be(out);
    // The big-endian writer stops at the first failed write, and the body is not written when the
    // mark or type fails.
    return be.writeU8(kWX2SecMark) && be.writeU8(sectionType()) && writeBody(be);
}

} // namespace Parvix
