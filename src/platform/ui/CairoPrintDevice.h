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

protected:
    // True when there is no job or cairo (or the subclass) has met an error.
    virtual bool failed() const;
    // Drops the context and the page in progress.
    void endPages();

    CairoPtr m_cr;
    bool m_inPage = false;
};

} // namespace Parvix::platform::ui
