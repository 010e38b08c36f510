#pragma once

#include "wavix/wx3/WX3PlaneDesc.h"
#include "wavix/wx3/opt/MSEAdjuster.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Parvix {

class WX3ImageInfo;
class WX3OptBand;
class WX3OptVisitor;
class WX3PlaneRecord;
class WX3PlaneStoreClient;
class WX3PlaneWriter;
class WX3ProgressCounter;

// Chooses, for every band of every subblock, how many of its bit-planes go to the plane writer.
// One algorithm serves one run of one visitor.
class WX3OptAlg {
public:
    static constexpr std::uint64_t kUnlimited = 0x7FFFFFFFFFFFFFFF;

    // A budget of 0 (or negative as a signed number) is unlimited. The adjuster is owned; none
    // makes no descriptor relevant.
    WX3OptAlg(const WX3ImageInfo& info, WX3PlaneWriter& writer, std::uint64_t budget,
              std::unique_ptr<MSEAdjuster> adjuster);
    virtual ~WX3OptAlg();
    WX3OptAlg(const WX3OptAlg&) = delete;
    WX3OptAlg& operator=(const WX3OptAlg&) = delete;

    // A visitor of subblock order kind 1 (pipe) or 5 (subband); none for exhausted memory. The
    // progress counter is not owned and may be none.
    [[nodiscard]] virtual std::unique_ptr<WX3OptVisitor>
    makeVisitor(std::uint8_t orderKind, WX3PlaneStoreClient& client, WX3ProgressCounter* progress);

    // Hands each band of the subblock (records: bands x 32) to takeBand, a band without any
    // record known as none.
    [[nodiscard]] int visitSubblock(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records,
                                    std::uint16_t bands);
    // One band slot after another, in the order the visitor meets them.
    [[nodiscard]] virtual int takeBand(std::unique_ptr<WX3OptBand> band) = 0;

    // Bytes already spent elsewhere; the budget never drops below 1.
    void consumeBudget(std::uint64_t n);
    void setBudgetCharging(bool on) { m_charging = on; }
    // Request mode asks for records whose header is known and whose data is not held yet;
    // otherwise records whose data is held are written out.
    void setRequestMode(bool on) { m_requestMode = on; }

    bool isRequestMode() const { return m_requestMode; }
    // Whether the planes have a worth to rank by: the records carry distortion values, or the
    // uniform estimate is blended in. Otherwise only precedence orders them.
    bool ranksByWorth() const { return m_ranksByWorth; }
    int passCount() const { return 1; }
    std::uint64_t remainingBudget() const { return m_budget; }
    std::uint64_t slotCount() const { return m_slots; }
    const WX3ImageInfo& imageInfo() const { return m_info; }
    WX3PlaneWriter& writer() const { return m_writer; }

    // The stored 16-bit value as a float, weighted by the adjuster.
    float distortionOf(std::uint16_t value, const WX3PlaneDesc& desc) const;
    bool isRelevant(const WX3PlaneDesc& desc) const;

protected:
    const WX3ImageInfo& m_info;
    WX3PlaneWriter& m_writer;
    std::uint64_t m_budget;
    std::uint64_t m_slots;
    std::uint64_t m_sequence = 0;

private:
    std::unique_ptr<MSEAdjuster> m_adjuster;
    bool m_ranksByWorth;
    bool m_requestMode = false;
    bool m_charging = true;
};

// Hands over every record the mode asks for: the choice without a budget.
class WX3OptAlgLossless final : public WX3OptAlg {
public:
    WX3OptAlgLossless(const WX3ImageInfo& info, WX3PlaneWriter& writer,
                      std::unique_ptr<MSEAdjuster> adjuster)
        : WX3OptAlg(info, writer, 0, std::move(adjuster)) {}

    std::unique_ptr<WX3OptVisitor> makeVisitor(std::uint8_t orderKind, WX3PlaneStoreClient& client,
                                               WX3ProgressCounter* progress) override;
    // Its visitor writes each subblock as it reads it and hands no band over.
    int takeBand(std::unique_ptr<WX3OptBand> band) override;
};

} // namespace Parvix
