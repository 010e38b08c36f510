/*
 * Converts "&" to "_", "&&" to a literal "&", and doubles "_" so GTK does not read it as a marker;
 * "&Save_As" becomes "_Save__As".
 */
#include "platform/ui/Mnemonic_internal.h"

namespace Parvix::platform::ui {

std::string mnemonicOf(std::string_view label) {
    std::string gtk;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&') {
            const bool literal = i + 1 < label.size() && label[i + 1] == '&';
            gtk += literal ? '&' : '_';
            i += literal ? 1 : 0;
        } else if (label[i] == '_') {
            gtk += "__";
        } else {
            gtk += label[i];
        }
    }
    return gtk;
}

} // namespace Parvix::platform::ui
