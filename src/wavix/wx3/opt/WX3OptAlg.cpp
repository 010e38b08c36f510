/*
 * Holds what every optimizer shares: construction fixes the budget, the slot count (subblocks
 * times bands) and whether planes can be ranked by worth. visitSubblock cuts each subblock's
 * records into per-band WX3OptBand objects and feeds them, one slot after another, to the
 * subclass's takeBand. distortionOf and isRelevant both go through the optional adjuster. The
 * lossless variant supplies its own visitor and refuses bands.
 */
#include "wavix/wx3/opt/WX3OptAlg.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneRecord.h"
#include "wavix/wx3/opt/MSEAdjuster.h"
#include "wavix/wx3/opt/WX3OptBand.h"
#include "wavix/wx3/opt/WX3OptVisitor.h"

#include <bit>
#include <cstring>

namespace Parvix {

// m_ranksByWorth reads m_adjuster after it is moved in, which holds because m_adjuster is declared
// first.
WX3OptAlg::WX3OptAlg(const WX3ImageInfo& info, WX3PlaneWriter& writer, std::uint64_t budget,
                     std::unique_ptr<MSEAdjuster> adjuster)
    : m_info(info), m_writer(writer), m_budget(std::int64_t(budget) <= 0 ? kUnlimited : budget),
      m_slots(info.totalSubblocks() * info.bandCount), m_adjuster(std::move(adjuster)),
      m_ranksByWorth(info.distortion != 0 ||
                     (m_adjuster != nullptr && m_adjuster->distortionBlend() != 0.0f)) {}

WX3OptAlg::~WX3OptAlg() = default;

std::unique_ptr<WX3OptVisitor> WX3OptAlg::makeVisitor(std::uint8_t orderKind,
                                                      WX3PlaneStoreClient& client,
                                                      WX3ProgressCounter* progress) {
    // Any construction failure leaves the result empty; its status is dropped.
    std::unique_ptr<WX3OptVisitor> made;
    (void)statusOfVoid(
        [&] { made = std::make_unique<WX3OptVisitor>(orderKind, *this, client, progress); });
    return made;
}

int WX3OptAlg::visitSubblock(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records,
                             std::uint16_t bands) {
    WX3PlaneDesc bandDesc = desc;
    for (std::uint16_t i = 0; i < bands; ++i) {
        bandDesc.band = i;
        // Band i's 32 records start at i × 32 in the span.
        const auto planes =
            records.subspan(std::size_t(i) * WX3PlaneDesc::kPlanes, WX3PlaneDesc::kPlanes);
        bool flagged = false;
        for (const WX3PlaneRecord& record : planes)
            flagged = flagged || record.isHeaderKnown() || record.isPresent();
        // A band with nothing flagged still passes its slot as none, keeping the slot sequence
        // aligned with subblocks × bands.
        std::unique_ptr<WX3OptBand> band;
        if (flagged) {
            // The band takes over its records, so the span's records for that band are moved from
            // afterwards.
            const int made =
                statusOfVoid([&] { band = std::make_unique<WX3OptBand>(*this, bandDesc, planes); },
                             Status::WX3NoMemory);
            if (made != Status::Ok)
                return made;
        }
        if (const int status = takeBand(std::move(band)))
            return status;
    }
    return Status::Ok;
}

void WX3OptAlg::consumeBudget(std::uint64_t n) {
    if (!m_charging)
        return;
    // An overdraft wraps to a value negative as signed and is floored to 1: a budget of 100
    // charged 150 leaves 1.
    const std::uint64_t left = m_budget - n;
    m_budget = std::int64_t(left) <= 0 ? 1 : left;
}

float WX3OptAlg::distortionOf(std::uint16_t value, const WX3PlaneDesc& desc) const {
    // The 16 bits are the top half of a float's bits: 0x3F80 becomes 1.0f.
    const float stored = std::bit_cast<float>(std::uint32_t(value) << 16);
    return m_adjuster ? m_adjuster->adjust(stored, desc) : stored;
}

bool WX3OptAlg::isRelevant(const WX3PlaneDesc& desc) const {
    // Without an adjuster no descriptor is relevant.
    return m_adjuster != nullptr && m_adjuster->isRelevant(desc);
}

std::unique_ptr<WX3OptVisitor> WX3OptAlgLossless::makeVisitor(std::uint8_t orderKind,
                                                              WX3PlaneStoreClient& client,
                                                              WX3ProgressCounter* progress) {
    std::unique_ptr<WX3OptVisitor> made;
    (void)statusOfVoid([&] {
        made = std::make_unique<WX3OptVisitorLossless>(orderKind, *this, client, progress);
    });
    return made;
}

int WX3OptAlgLossless::takeBand(std::unique_ptr<WX3OptBand>) {
    // Its own visitor writes records directly; a band handed over here has no choice to join.
    return Status::WX3BadState;
}

} // namespace Parvix
