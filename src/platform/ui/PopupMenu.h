#pragma once

#include <string>

namespace Parvix::platform::ui {

// One entry of a popup menu. Id 0 is a separator. "&" marks the next character as the entry's
// access key; "&&" is a literal "&".
struct MenuItem {
    int id = 0;
    std::string text;
    bool enabled = true;
    bool checked = false;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

} // namespace Parvix::platform::ui
