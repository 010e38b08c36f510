/*
 * Keeps the slider's whole state in the object and pushes it to the optional native control
 * through sync after every setter. The native control reports drags back through userMoved, and
 * only that path calls the move handler. A headless UI gives a slider with no native part, whose
 * fields are what tests read.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/Slider_internal.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Parvix::platform::ui {

namespace {
// Right and bottom are raised to at least left and top, so {10, 10, 5, 30} becomes {10, 10, 10,
// 30}: zero wide.
Rect sliderBoundsOf(Rect bounds) {
    return {bounds.left, bounds.top, std::max(bounds.left, bounds.right),
            std::max(bounds.top, bounds.bottom)};
}
} // namespace

Slider::Slider(SliderOrientation orientation, Rect bounds, MoveHandler moved)
    : m_orientation(orientation), m_bounds(sliderBoundsOf(bounds)), m_moved(std::move(moved)) {}

Slider::~Slider() = default;

std::unique_ptr<Slider> Slider::create(Window& parent, SliderOrientation orientation, Rect bounds,
                                       MoveHandler moved) {
    // The nothrow new turns an allocation failure into a null result rather than an exception.
    std::unique_ptr<Slider> slider(new (std::nothrow)
                                       Slider(orientation, bounds, std::move(moved)));
    if (!slider || parent.ui().headless()) {
        return slider;
    }
    slider->m_native = makeGtkSlider(parent.ui(), parent.id(), *slider);
    if (!slider->m_native) {
        // Returning null here destroys the slider that was just made.
        return nullptr;
    }
    // The first sync shows the starting state: range 0 to 100, page 1, position 0.
    slider->sync();
    return slider;
}

int Slider::clamped(int position) const {
    return std::clamp(position, m_minimum, m_maximum);
}

void Slider::sync() {
    if (m_native) {
        m_native->apply(*this);
    }
}

void Slider::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    // setRange(50, 20) gives the range 50 to 50.
    m_maximum = std::max(minimum, maximum);
    // The thumb is clamped again, so shrinking the range moves it; in the example above it goes to
    // 50.
    m_position = clamped(m_position);
    sync();
}

void Slider::setPageSize(int page) {
    // A page of 0 or less becomes 1.
    m_page = std::max(page, 1);
    sync();
}

void Slider::setTicks(std::vector<int> ticks) {
    m_ticks = std::move(ticks);
    sync();
}

void Slider::setPosition(int position) {
    m_position = clamped(position);
    sync();
}

void Slider::setEnabled(bool enabled) {
    m_enabled = enabled;
    sync();
}

void Slider::setBounds(Rect bounds) {
    m_bounds = sliderBoundsOf(bounds);
    sync();
}

void Slider::setTooltip(std::string text) {
    m_tooltip = std::move(text);
    sync();
}

void Slider::userMoved(int position) {
    if (!m_enabled) {
        return;
    }
    const int moved = clamped(position);
    // No handler call when the clamped position is already the current one, such as a drag past
    // the maximum while the thumb sits there.
    if (moved == m_position) {
        return;
    }
    // Stored before the handler runs, so the handler reads the new value from position().
    m_position = moved;
    if (m_moved) {
        m_moved(moved);
    }
}

} // namespace Parvix::platform::ui
