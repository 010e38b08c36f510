/*
 * Returns the GTK back end only when Auto is asked for and GTK initialises; otherwise it returns
 * the headless one.
 */
#include "platform/ui/GtkUi.h"
#include "platform/ui/HeadlessUi.h"

namespace Parvix::platform::ui {

std::unique_ptr<Ui> makeUi(UiChoice choice) {
    if (choice == UiChoice::Auto && gtk_init_check(nullptr, nullptr)) {
        return std::make_unique<GtkUi>();
    }
    return std::make_unique<HeadlessUi>();
}

} // namespace Parvix::platform::ui
