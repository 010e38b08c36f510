#pragma once

namespace Parvix {

class PXIInterruptDelegate;
class PXIProgressCallback;

// Asks the interrupt delegate at every step of a long walk and tells the progress delegate the
// accumulated fraction at the first step and then every (interval + 1)-th.
class WX3ProgressCounter {
public:
    void init(PXIProgressCallback* progress, PXIInterruptDelegate* interrupt);
    void setStep(double fraction);
    void setInterval(int interval);
    [[nodiscard]] int step();

private:
    PXIProgressCallback* m_progress = nullptr;
    PXIInterruptDelegate* m_interrupt = nullptr;
    double m_step = 0.0;
    double m_accumulated = 0.0;
    int m_interval = 0;
    int m_countdown = 1;
};

} // namespace Parvix
