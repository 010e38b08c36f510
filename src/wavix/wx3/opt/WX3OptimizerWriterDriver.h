#pragma once

#include "wavix/wx3/DBObject.h"
#include "wavix/wx3/WX3PlaneWriter.h"

#include <memory>

namespace Parvix {

class WX3OptAlg;
class WX3OptVisitor;

// Writes a planeset payload of the records an optimizer run chooses, when the packet database
// writes the packet.
class WX3OptimizerWriterDriver final : public WX3WriterDriver, public DBIndirectStreamDelegate {
public:
    // The visitor is owned, and so is its algorithm when given here; the writer is not.
    WX3OptimizerWriterDriver(WX3PlaneWriter& writer, std::unique_ptr<WX3OptVisitor> visitor,
                             std::unique_ptr<WX3OptAlg> algorithm = nullptr);
    ~WX3OptimizerWriterDriver() override;

    // The writer's begin, the payload, the writer's finish.
    int write(PXIOStreamInf& stream) override { return WX3WriterDriver::write(stream); }
    // Charges the bytes already in the stream to the budget and runs the visitor:
    // Status::WX3PositionFailed for a stream without a position.
    [[nodiscard]] int writePayload(PXIOStreamInf& stream);

protected:
    int walk(PXIOStreamInf& stream) override { return writePayload(stream); }

private:
    // Declared first so that the visitor, which refers to it, goes first.
    std::unique_ptr<WX3OptAlg> m_algorithm;
    std::unique_ptr<WX3OptVisitor> m_visitor;
};

} // namespace Parvix
