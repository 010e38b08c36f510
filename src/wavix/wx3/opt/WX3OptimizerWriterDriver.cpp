/*
 * Connects the optimizer to the writer driver's walk. writePayload charges the stream's current
 * position to the algorithm's budget and then runs the visitor. The visitor reads the records and
 * writes the chosen ones through the writer.
 */
#include "wavix/wx3/opt/WX3OptimizerWriterDriver.h"

#include "core/PXStatus.h"
#include "support/stream/PXIOStreamInf.h"
#include "wavix/wx3/opt/WX3OptAlg.h"
#include "wavix/wx3/opt/WX3OptVisitor.h"

namespace Parvix {

WX3OptimizerWriterDriver::WX3OptimizerWriterDriver(WX3PlaneWriter& writer,
                                                   std::unique_ptr<WX3OptVisitor> visitor,
                                                   std::unique_ptr<WX3OptAlg> algorithm)
    : WX3WriterDriver(writer), m_algorithm(std::move(algorithm)), m_visitor(std::move(visitor)) {}

WX3OptimizerWriterDriver::~WX3OptimizerWriterDriver() = default;

int WX3OptimizerWriterDriver::writePayload(PXIOStreamInf& stream) {
    const std::int64_t position = stream.tell();
    // A negative tell means the stream cannot report its position.
    if (position < 0)
        return Status::WX3PositionFailed;
    // A driver built without a visitor has nothing to run.
    if (m_visitor == nullptr)
        return Status::WX3BadState;
    // The bytes already written belong to the same budget.
    m_visitor->algorithm().consumeBudget(std::uint64_t(position));
    return m_visitor->run();
}

} // namespace Parvix
