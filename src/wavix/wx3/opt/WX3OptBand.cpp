#include "wavix/wx3/opt/WX3OptBand.h"

#include "core/PXStatus.h"
#include "wavix/wx3/WX3ImageInfo.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/opt/WX3OptAlg.h"

#include <bit>

namespace Parvix {

namespace {

std::uint16_t keyOf(double slope) {
    return std::uint16_t(std::bit_cast<std::uint32_t>(float(slope)) >> 16);
}

} // namespace

int runVarintSize(std::uint64_t n) {
    int size = 1;
    for (n >>= 5; n != 0 && size < 9; n >>= 7)
        ++size;
    return size;
}

WX3OptBand::WX3OptBand(const WX3OptAlg& algorithm, const WX3PlaneDesc& desc,
                       std::span<WX3PlaneRecord> records)
    : m_algorithm(algorithm), m_desc(desc) {
    for (std::size_t i = 0; i < m_records.size() && i < records.size(); ++i) {
        m_records[i].takeFrom(records[i]);
        if (m_first == kNone && m_records[i].isHeaderKnown())
            m_first = int(i);
    }
    const WX3ImageInfo& info = algorithm.imageInfo();
    m_overhead = info.keyIndexWidth + (info.distortion != 0 ? 2u : 0u);
}

bool WX3OptBand::counts(int plane) const {
    const WX3PlaneRecord& record = m_records[std::size_t(plane)];
    return record.isHeaderKnown() && !(m_algorithm.isRequestMode() && record.isPresent());
}

int WX3OptBand::nextCounting(int after, bool& passedOver) const {
    if (after >= 31)
        return kNone;
    for (int j = after + 1; j < kNone; ++j) {
        if (counts(j))
            return j;
        passedOver = true;
    }
    return kNone;
}

std::uint64_t WX3OptBand::costOf(int plane, bool passedOver) const {
    const std::uint64_t length = m_records[std::size_t(plane)].length;
    if (m_algorithm.isRequestMode())
        return length;
    // In a planeset each record carries its length, its key index and distortion, and a skip
    // entry when records were passed over before it.
    return length + std::uint64_t(runVarintSize(length)) + m_overhead + (passedOver ? 1 : 0);
}

double WX3OptBand::distortionOf(int plane) const {
    WX3PlaneDesc desc = m_desc;
    desc.plane = std::uint8_t(plane);
    return m_algorithm.distortionOf(m_records[std::size_t(plane)].distortionValue, desc);
}

WX3OptPrecedence WX3OptBand::precedenceOf(int plane) const {
    return {subbandResolution(m_desc.subband), m_desc.band, std::uint8_t(plane), sequence};
}

std::optional<WX3OptBundle> WX3OptBand::bundleFrom(int start, std::uint64_t budget) {
    bool passedOver = false;
    const int i = nextCounting(start, passedOver);
    if (i == kNone)
        return std::nullopt;
    double distortion = distortionOf(i);
    std::uint64_t size = costOf(i, passedOver);
    if (size > budget)
        return std::nullopt;
    m_tentativeEnd = std::int16_t(i);
    // With nothing to weigh them by, planes go one at a time, so that within a resolution and
    // component the most significant plane of every subblock comes before the next plane of any.
    if (!m_algorithm.ranksByWorth())
        return WX3OptBundle{this, 0.0, 0, size, precedenceOf(i)};
    double slope = distortion / double(size);
    std::uint16_t key = keyOf(slope);
    // Planes that are worth less alone join the run when the run and they together are worth at
    // least as much per byte: a later plane may pay for an earlier poor one.
    double pending = 0.0;
    std::uint64_t pendingSize = 0;
    for (int j = i;;) {
        passedOver = false;
        j = nextCounting(j, passedOver);
        if (j == kNone)
            break;
        pending += distortionOf(j);
        pendingSize += costOf(j, passedOver);
        if (size + pendingSize > budget)
            break;
        const double merged = pending / double(pendingSize);
        if (slope <= merged || keyOf(merged) == key) {
            size += pendingSize;
            distortion += pending;
            m_tentativeEnd = std::int16_t(j);
            pending = 0.0;
            pendingSize = 0;
            slope = distortion / double(size);
            key = keyOf(slope);
        }
    }
    // A band that only adds error (a negative weight) goes out whole, after everything else.
    if (slope < 0.0) {
        if (size + pendingSize > budget)
            return std::nullopt;
        size += pendingSize;
        m_tentativeEnd = 31;
        slope = 0.0;
        key = 0;
    }
    return WX3OptBundle{this, slope, key, size, precedenceOf(i)};
}

std::optional<WX3OptBundle> WX3OptBand::next(std::uint64_t budget) {
    m_committedEnd = m_tentativeEnd;
    return bundleFrom(m_committedEnd, budget);
}

std::optional<WX3OptBundle> WX3OptBand::retry(std::uint64_t budget) {
    return bundleFrom(m_committedEnd, budget);
}

int WX3OptBand::emit() {
    WX3PlaneWriter& writer = m_algorithm.writer();
    WX3PlaneDesc desc = m_desc;
    for (int i = 0; i < kNone; ++i) {
        desc.plane = std::uint8_t(i);
        WX3PlaneRecord& record = m_records[std::size_t(i)];
        const bool flagged = record.isHeaderKnown() || record.isPresent();
        const int status =
            i > m_committedEnd || !flagged ? writer.skip() : writer.writeRecord(desc, record);
        if (status != Status::Ok)
            return status;
    }
    return Status::Ok;
}

} // namespace Parvix
