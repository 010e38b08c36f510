#pragma once

#include "platform/ui/Ui.h"

namespace Parvix::platform::ui {

// The wait cursor over a window's top level for the life of the object: a long operation on the
// UI thread shows it on every path out.
class WaitCursor {
public:
    WaitCursor(Ui& ui, WindowId owner) : m_ui(ui), m_owner(owner) {
        m_ui.setWaitCursor(owner, true);
    }
    ~WaitCursor() { m_ui.setWaitCursor(m_owner, false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    Ui& m_ui;
    WindowId m_owner;
};

} // namespace Parvix::platform::ui
