#pragma once

#include "platform/ui/Ui.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Parvix::platform::ui {

struct SliderNative;

enum class SliderOrientation { Horizontal, Vertical };

// A native slider (a track with a thumb) as a child control of a window: a GtkScale in the GTK
// back end; in the headless one the object itself is the record tests read, and userMoved acts
// as the person dragging the thumb. It must go before its parent window. UI thread only.
class Slider {
public:
    // Told the new thumb position whenever the user moves the thumb (never for setPosition).
    using MoveHandler = std::function<void(int position)>;

    // Null when the parent window is gone or the native control cannot be made.
    static std::unique_ptr<Slider> create(Window& parent, SliderOrientation orientation,
                                          Rect bounds, MoveHandler moved);
    Slider(const Slider&) = delete;
    Slider& operator=(const Slider&) = delete;
    ~Slider();

    // A maximum below the minimum is taken as the minimum; the thumb is kept inside the range.
    void setRange(int minimum, int maximum);
    // How far a page step (a click on the track beside the thumb) moves it; at least 1.
    void setPageSize(int page);
    // The positions marked along the track.
    void setTicks(std::vector<int> ticks);
    // Moves the thumb, kept inside the range, without telling the move handler.
    void setPosition(int position);
    void setEnabled(bool enabled);
    // In the parent's client pixels; a negative width or height is taken as 0 (nothing shows).
    void setBounds(Rect bounds);
    // The tip, which is also the name a screen reader reads the slider by.
    void setTooltip(std::string text);

    // What the user does: the thumb goes to `position` (kept inside the range) and the move
    // handler hears of it when it moved. A disabled slider does not move.
    void userMoved(int position);

    SliderOrientation orientation() const { return m_orientation; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int pageSize() const { return m_page; }
    const std::vector<int>& ticks() const { return m_ticks; }
    int position() const { return m_position; }
    bool enabled() const { return m_enabled; }
    Rect bounds() const { return m_bounds; }
    const std::string& tooltip() const { return m_tooltip; }
    // True when a native control (GTK) shows the slider.
    bool native() const { return m_native != nullptr; }

private:
    Slider(SliderOrientation orientation, Rect bounds, MoveHandler moved);
    int clamped(int position) const;
    void sync();

    SliderOrientation m_orientation;
    Rect m_bounds;
    MoveHandler m_moved;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_page = 1;
    std::vector<int> m_ticks;
    int m_position = 0;
    bool m_enabled = true;
    std::string m_tooltip;
    std::unique_ptr<SliderNative> m_native;
};

} // namespace Parvix::platform::ui
