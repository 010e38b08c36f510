#include "wavix/wx3/opt/WX3OptAlgOnePass.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/opt/WX3OptBundleHeap.h"

#include <iterator>
#include <set>

namespace Parvix {

namespace {

// The slots that took a bundle, for finding a slot's taken neighbours in logarithmic steps.
class TakenSlots {
public:
    explicit TakenSlots(std::int64_t slots) : m_slots(slots) {}

    // The nearest taken slot at or below x, -1 when none.
    std::int64_t atOrBelow(std::int64_t x) const {
        auto above = m_taken.upper_bound(x);
        return above == m_taken.begin() ? -1 : *std::prev(above);
    }
    // The nearest taken slot above x, the slot count when none.
    std::int64_t above(std::int64_t x) const {
        auto found = m_taken.upper_bound(x);
        return found == m_taken.end() ? m_slots : *found;
    }
    void take(std::int64_t x) {
        throwingNoMemory([&] { m_taken.insert(x); });
    }

private:
    std::int64_t m_slots;
    std::set<std::int64_t> m_taken;
};

std::int64_t runBytes(std::int64_t gap) {
    return gap == 0 ? 0 : runVarintSize(std::uint64_t(gap));
}

} // namespace

WX3OptAlgOnePass::~WX3OptAlgOnePass() = default;

int WX3OptAlgOnePass::takeBand(std::unique_ptr<WX3OptBand> band) {
    if (m_sequence == 0) {
        if (const int made = statusOfVoid([&] { m_bands.resize(m_slots); }, Status::WX3NoMemory))
            return made;
    }
    if (m_sequence >= m_bands.size())
        return Status::WX3BadState;
    if (band != nullptr)
        band->sequence = m_sequence;
    m_bands[m_sequence] = std::move(band);
    if (++m_sequence < m_slots)
        return Status::Ok;
    int status = statusOf([&] { return select(); }, Status::WX3NoMemory);
    if (status == Status::Ok)
        status = emitInOrder();
    m_bands.clear();
    m_bands.shrink_to_fit();
    return status;
}

int WX3OptAlgOnePass::select() {
    const std::int64_t slots = std::int64_t(m_slots);
    WX3OptBundleHeap heap(m_bands.size());
    for (const auto& band : m_bands) {
        if (band == nullptr)
            continue;
        if (const auto bundle = band->next(m_budget + 1))
            heap.push(-bundle->slope, *bundle);
    }
    TakenSlots taken(slots);
    // The whole descriptor sequence starts as one skipped run. A budget below even that takes
    // nothing, rather than wrapping round to a budget without limit.
    const std::uint64_t wholeRun = std::uint64_t(runVarintSize(m_slots * 32));
    std::uint64_t available = m_budget > wholeRun ? m_budget - wholeRun : 0;
    // The run entries a bundle saves are credited to its cost, which can then fall below its own
    // bytes; the records alone must still stay within the budget.
    std::uint64_t recordsLeft = m_budget;
    const auto firstOf = [&](std::int64_t h) -> std::int64_t {
        return h == slots ? 0 : m_bands[std::size_t(h)]->first();
    };
    const auto endOf = [&](std::int64_t g) -> std::int64_t {
        return g == -1 ? 31 : m_bands[std::size_t(g)]->committedEnd();
    };
    while (!heap.isEmpty()) {
        const WX3OptBundle bundle = heap.pop();
        WX3OptBand& band = *bundle.band;
        const std::int64_t d = std::int64_t(band.sequence);
        const std::int64_t g = taken.atOrBelow(d);
        const std::int64_t h = taken.above(d);
        // The bundle's bytes, and what the skipped runs around it cost instead of the run they
        // split.
        std::int64_t cost = std::int64_t(bundle.size) +
                            runBytes((h - d) * 32 + firstOf(h) - band.tentativeEnd() - 1);
        if (g < d)
            cost += runBytes((d - g) * 32 + band.first() - endOf(g) - 1) - 1;
        cost -= runVarintSize(std::uint64_t((h - g) * 32 + firstOf(h) - endOf(g) - 1));
        if (cost >= 0 && std::uint64_t(cost) <= available && bundle.size <= recordsLeft) {
            available -= std::uint64_t(cost);
            recordsLeft -= bundle.size;
            if (g < d)
                taken.take(d);
            if (const auto more = band.next(available))
                heap.push(-more->slope, *more);
        } else if (bundle.size > 0) {
            // A shorter run of the same band may still fit.
            if (const auto shorter = band.retry(bundle.size - 1))
                heap.push(-shorter->slope, *shorter);
        }
    }
    return Status::Ok;
}

int WX3OptAlgOnePass::emitInOrder() {
    for (const auto& band : m_bands) {
        const int status =
            band != nullptr ? band->emit() : m_writer.skipMany(WX3PlaneDesc::kPlanes);
        if (status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
