/*
 * Counts the steps of a long walk: step asks the interrupt delegate first and returns any nonzero
 * status it gives, then, when there is a progress delegate, adds the step fraction and reports the
 * running total whenever the countdown reaches one.
 */
#include "wavix/wx3/WX3ProgressCounter.h"

#include "core/PXStatus.h"
#include "image/stage/PXIDelegates.h"

namespace Parvix {

void WX3ProgressCounter::init(PXIProgressCallback* progress, PXIInterruptDelegate* interrupt) {
    m_progress = progress;
    m_interrupt = interrupt;
    m_step = 0.0;
    m_accumulated = 0.0;
    m_interval = 0;
    m_countdown = 1;
}

void WX3ProgressCounter::setStep(double fraction) {
    m_step = fraction;
    m_accumulated = 0.0;
}

void WX3ProgressCounter::setInterval(int interval) {
    m_interval = interval;
    m_countdown = 1;
}

int WX3ProgressCounter::step() {
    if (m_interrupt) {
        if (const int status = m_interrupt->interruptStatus())
            return status;
    }
    if (!m_progress)
        return Status::Ok;
    m_accumulated += m_step;
    const bool report = m_countdown == 1;
    --m_countdown;
    if (!report)
        return Status::Ok;
    // With interval 2 the countdown restarts at 3, so reports fall on steps 1, 4 and 7.
    m_countdown = m_interval + 1;
    return m_progress->reportProgress(static_cast<float>(m_accumulated));
}

} // namespace Parvix
