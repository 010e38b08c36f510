#pragma once

#include "platform/ui/PropertySheet.h"

namespace Parvix::platform::ui {

// The GTK back end's sheet; `ui` is the GTK back end.
std::unique_ptr<PropertySheet> makeGtkPropertySheet(Ui& ui, WindowId owner, SheetHandler& handler,
                                                    std::string title,
                                                    std::vector<std::string> tabs, Size preview);

} // namespace Parvix::platform::ui
