#pragma once

#include "platform/ui/Slider.h"

#include <memory>

namespace Parvix::platform::ui {

// The native control that shows a Slider; it tells the slider of the user's moves through
// Slider::userMoved.
struct SliderNative {
    virtual ~SliderNative() = default;
    // Shows the slider's whole state.
    virtual void apply(const Slider& slider) = 0;
};

// A GtkScale over the GTK back end's window `parent`; null when that window is gone.
std::unique_ptr<SliderNative> makeGtkSlider(Ui& ui, WindowId parent, Slider& slider);

} // namespace Parvix::platform::ui
