#pragma once

#include "platform/ui/PrintDevice.h"
#include "platform/ui/PrintPainting_internal.h"

namespace Parvix::platform::ui {

// The pages of a device whose job draws on one multi-page cairo surface (a PDF or PostScript
// stream): a subclass makes the context when the job starts, in device pixels, and drops it
// when the job ends.
class CairoPrintDevice : public PrintDevice {
public:
    bool startPage() override;
    bool drawImage(Point at, const Picture& picture) override;
    bool endPage() override;
    bool lacksMemory() const override { return m_lacksMemory; }

protected:
    // True when there is no job or cairo (or the subclass) has met an error.
    virtual bool failed() const;
    // Whether cairo's error is that memory ran out, noted before the context goes.
    void noteMemory();
    // Drops the context and the page in progress.
    void endPages();

    CairoPtr m_cr;
    bool m_inPage = false;
    bool m_lacksMemory = false;
};

} // namespace Parvix::platform::ui
