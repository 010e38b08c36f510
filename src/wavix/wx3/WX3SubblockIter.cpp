/*
 * Walks an image's plane descriptors as planes within bands within subblocks. Whole-subblock steps
 * go to a WX3SubblockIter chosen by ordering kind. SBCPSubblockIter goes through the subband table
 * in order and skips subbands that have no subblocks. PipeSubblockIter asks an OrderingPipe which
 * subband, row and column each position holds. init must come before start, and start before
 * advance or next. Reaching the end resets current to a default WX3PlaneDesc, which isDone reports
 * as done.
 */
#include "wavix/wx3/WX3SubblockIter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"

namespace Parvix {

bool SBCPSubblockIter::init(const WX3ImageInfo& info) {
    m_info = &info;
    // An image without subbands fails here; start would otherwise end at once.
    return !info.subbands().empty();
}

void SBCPSubblockIter::enterSubbandFrom(std::size_t subband) {
    const auto& subbands = m_info->subbands();
    for (std::size_t s = subband; s < subbands.size(); ++s) {
        if (subbands[s].rows != 0 && subbands[s].columns != 0) {
            current.subband = std::uint8_t(s);
            current.subblock = 0;
            return;
        }
    }
    end();
}

void SBCPSubblockIter::start() {
    current.band = 0;
    current.plane = 0;
    enterSubbandFrom(0);
}

std::int64_t SBCPSubblockIter::advance(std::uint64_t n) {
    const auto& subbands = m_info->subbands();
    while (current.subband != WX3ComponentDesc::kUnsetSubband) {
        const WX3Subband& band = subbands[current.subband];
        // Counts the subblocks left in this subband, including the current one. In a 2×3 grid at
        // subblock 4, two are left. An n of 1 then rests on subblock 5, while an n of 2 moves to
        // subblock 0 of the next non-empty subband with n at 0.
        const std::uint64_t left = std::uint64_t(band.rows) * band.columns - current.subblock;
        if (n < left) {
            current.subblock += std::uint32_t(n);
            return current.subblock;
        }
        n -= left;
        enterSubbandFrom(std::size_t(current.subband) + 1);
    }
    return -1;
}

bool PipeSubblockIter::init(const WX3ImageInfo& info) {
    m_info = &info;
    return OrderingPipe::create(info.subblockSize, info.levelCount, info.height, info.width,
                                m_pipe) == Status::Ok;
}

void PipeSubblockIter::start() {
    m_position = 0;
    current.band = 0;
    current.plane = 0;
    settle();
}

void PipeSubblockIter::settle() {
    WX3SubblockPlace place;
    if (!m_pipe->locate(m_position, place)) {
        end();
        return;
    }
    current.subband = place.subband;
    current.subblock = m_info->subblockIndex(place.subband, place.row, place.column);
}

std::int64_t PipeSubblockIter::advance(std::uint64_t n) {
    if (current.subband == WX3ComponentDesc::kUnsetSubband)
        return -1;
    // Clamps to count() so that a huge n cannot wrap m_position.
    m_position = n >= m_pipe->count() - m_position ? m_pipe->count() : m_position + n;
    settle();
    return current.subband == WX3ComponentDesc::kUnsetSubband ? -1 : std::int64_t(current.subblock);
}

std::unique_ptr<WX3SubblockIter> createSubblockIter(std::uint8_t kind) {
    std::unique_ptr<WX3SubblockIter> made;
    (void)statusOfVoid([&] {
        // An unknown kind leaves made null. The caller reads that null as failure.
        if (kind == kOrderingPipe)
            made = std::make_unique<PipeSubblockIter>();
        else if (kind == kOrderingSubband)
            made = std::make_unique<SBCPSubblockIter>();
    });
    return made;
}

bool WX3PlaneDescIter::init(const WX3ImageInfo& info, std::uint8_t orderingKind) {
    m_subblocks = createSubblockIter(orderingKind);
    m_bands = info.bandCount;
    // The subblock walk's own init runs only once an iterator was made.
    return m_subblocks != nullptr && m_subblocks->init(info);
}

void WX3PlaneDescIter::start() {
    m_subblocks->start();
}

bool WX3PlaneDescIter::isDone() const {
    const WX3PlaneDesc& d = m_subblocks->current;
    return d.subband == WX3ComponentDesc::kUnsetSubband ||
           d.subblock == WX3ComponentDesc::kUnsetSubblock ||
           d.band == WX3ComponentDesc::kUnsetBand || d.plane == WX3PlaneDesc::kUnsetPlane;
}

void WX3PlaneDescIter::next() {
    advance(1);
}

void WX3PlaneDescIter::advance(std::uint64_t n) {
    if (isDone())
        return;
    WX3PlaneDesc& d = m_subblocks->current;
    const std::uint64_t planes = std::uint64_t(d.plane) + n;
    // Computed in 64 bits so that adding n cannot overflow the 16-bit band or 8-bit plane. With 3
    // bands, at band 2 on the last plane, n = 1 gives bands = 3 and one subblock step, then band 0
    // and plane 0.
    const std::uint64_t bands = d.band + planes / WX3PlaneDesc::kPlanes;
    const std::uint64_t subblocks = bands / m_bands;
    // At the end, the subblock walk has already reset current, and returning here keeps band and
    // plane in that unset state.
    if (subblocks != 0 && m_subblocks->advance(subblocks) < 0)
        return;
    d.band = std::uint16_t(bands % m_bands);
    d.plane = std::uint8_t(planes % WX3PlaneDesc::kPlanes);
}

} // namespace Parvix
