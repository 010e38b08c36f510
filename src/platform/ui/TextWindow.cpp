/*
 * Keeps the window's text and visibility in the object and passes each change to the back end
 * through showTextNative and showNative.
 */
#include "platform/ui/TextWindow.h"

namespace Parvix::platform::ui {

void TextWindow::setText(std::string_view text) {
    m_text = text;
    showTextNative(m_text);
}

void TextWindow::show() {
    m_visible = true;
    showNative(true);
}

void TextWindow::hide() {
    m_visible = false;
    showNative(false);
}

} // namespace Parvix::platform::ui
