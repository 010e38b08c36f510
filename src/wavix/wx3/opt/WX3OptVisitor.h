#pragma once

#include "wavix/wx3/WX3PlaneDesc.h"

#include <cstdint>
#include <span>

namespace Parvix {

class WX3OptAlg;
class WX3PlaneRecord;
class WX3PlaneStoreClient;
class WX3ProgressCounter;

// Walks every subblock of the image in one ordering, reads the records of the relevant ones from
// the store client and hands them to the algorithm.
class WX3OptVisitor {
public:
    // The progress counter is not owned and may be none.
    WX3OptVisitor(std::uint8_t orderKind, WX3OptAlg& algorithm, WX3PlaneStoreClient& client,
                  WX3ProgressCounter* progress)
        : m_orderKind(orderKind), m_algorithm(algorithm), m_client(client), m_progress(progress) {}
    virtual ~WX3OptVisitor() = default;
    WX3OptVisitor(const WX3OptVisitor&) = delete;
    WX3OptVisitor& operator=(const WX3OptVisitor&) = delete;

    // Status::WX3NoMemory for the record buffer or an unknown order kind, Status::WX3NotFound
    // when the walk cannot begin; the store client's, the writer's and the progress counter's
    // failures end the run.
    [[nodiscard]] int run();

    WX3OptAlg& algorithm() const { return m_algorithm; }

protected:
    // desc names the subblock (band and plane 0); records holds bands x 32.
    [[nodiscard]] virtual int visit(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records,
                                    std::uint16_t bands);
    // Every record of the subblock's bands, read afresh into the buffer.
    [[nodiscard]] int readSubblock(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records);

    std::uint8_t m_orderKind;
    WX3OptAlg& m_algorithm;
    WX3PlaneStoreClient& m_client;
    WX3ProgressCounter* m_progress;
};

// Writes each subblock's records as it reads them, with no choice to make.
class WX3OptVisitorLossless final : public WX3OptVisitor {
public:
    using WX3OptVisitor::WX3OptVisitor;

protected:
    int visit(const WX3PlaneDesc& desc, std::span<WX3PlaneRecord> records,
              std::uint16_t bands) override;
};

} // namespace Parvix
