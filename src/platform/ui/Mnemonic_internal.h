#pragma once

#include <string>
#include <string_view>

namespace Parvix::platform::ui {

// GTK marks a mnemonic with "_" where Win32 uses "&", and reads a lone "_" as a marker: the label
// in GTK's notation.
std::string mnemonicOf(std::string_view label);

} // namespace Parvix::platform::ui
