#include "plugin/ui/CNimbraToolBar.h"

#include "core/PXStatus.h"
#include "image/scene/PXLevels.h"
#include "plugin/resources/PluginCommands.h"
#include "plugin/resources/PluginStrings.h"
#include "plugin/resources/ToolBarBitmap.h"
#include "viewer/view/PXMouseFlags.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace Parvix {

namespace ui = platform::ui;

namespace {

constexpr std::uint32_t kToolBarEvents =
    PXIViewer::Observer::kMouseModeChanged | PXIViewer::Observer::kViewChanged;
// The finest level the slider offers, whatever the image allows.
constexpr int kFinestSliderLevel = -5;
// The space the slider leaves at each end for the buttons.
constexpr int kSliderMargin = 100;

struct ToolButtonLook {
    int command;
    int cell;
    int tooltip;
};

// In the order of m_buttons.
constexpr std::array kToolButtonLooks{
    ToolButtonLook{PluginCommand::ZoomIn, 0, PluginString::TipZoomIn},
    ToolButtonLook{PluginCommand::ZoomOut, 1, PluginString::TipZoomOut},
    ToolButtonLook{PluginCommand::Pan, 3, PluginString::TipPan},
    ToolButtonLook{PluginCommand::Measure, 9, PluginString::TipMeasure},
    ToolButtonLook{PluginCommand::FitImage, 4, PluginString::TipFitFrame},
    ToolButtonLook{PluginCommand::ImageProperties, 5, PluginString::TipImageProperties},
    ToolButtonLook{PluginCommand::Help, 6, PluginString::TipHelp},
};

// A control's place along a horizontal bar: x measured from the start or, for a negative
// `fromEnd`, back from the end; y and the height are across the bar.
struct ToolSlot {
    int start;
    bool fromEnd;
    int y;
    int length;
    int thickness;
};

// Zoom In, Zoom Out, Pan, Measure from the start; Fit, Properties, Help back from the end.
constexpr std::array kToolSlots{
    ToolSlot{2, false, 2, 20, 20},  ToolSlot{25, false, 2, 22, 20}, ToolSlot{50, false, 2, 22, 20},
    ToolSlot{75, false, 2, 22, 20}, ToolSlot{72, true, 2, 22, 20},  ToolSlot{47, true, 2, 22, 20},
    ToolSlot{22, true, 2, 20, 20},
};

// The mode buttons and the mouse mode each sets and shows.
struct ModeButton {
    int command;
    int mode;
};
constexpr std::array kModeButtons{
    ModeButton{PluginCommand::Pan, PXMouseModePan},
    ModeButton{PluginCommand::ZoomIn, PXMouseModeZoomBox},
    ModeButton{PluginCommand::ZoomOut, PXMouseModeZoomOut},
    ModeButton{PluginCommand::Measure, PXMouseModeMeasure},
};

bool usableMagnification(double value) {
    return std::isfinite(value) && value > 0.0;
}

} // namespace

CNimbraToolBar::CNimbraToolBar(ToolBarHost& controller, ui::Ui& ui, bool horizontal)
    : Observer(kToolBarEvents), m_controller(controller), m_ui(ui), m_horizontal(horizontal) {}

CNimbraToolBar::~CNimbraToolBar() {
    m_slider.reset();
    for (auto& button : m_buttons)
        button.reset();
    m_window.reset();
}

int CNimbraToolBar::create(ui::WindowId parent, ui::Rect bounds) {
    m_window =
        m_ui.createWindow(ui::WindowParent::child(parent), {bounds.left, bounds.top},
                          {std::max(0, bounds.width()), std::max(0, bounds.height())}, *this);
    if (!m_window)
        return Status::NoMemory;
    const ui::Rect initial{0, 0, 10, 10};
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const ToolButtonLook& look = kToolButtonLooks[i];
        m_buttons[i].reset(new (std::nothrow) CToolButton(
            look.command, look.cell, [this](int command) { onCommand(command); }));
        if (!m_buttons[i] || !m_buttons[i]->create(m_ui, m_window->id(), initial))
            return Status::NoMemory;
        m_buttons[i]->setTooltip(std::string(pluginString(look.tooltip)));
    }
    m_slider = ui::Slider::create(*m_window,
                                  m_horizontal ? ui::SliderOrientation::Horizontal
                                               : ui::SliderOrientation::Vertical,
                                  initial, [this](int position) { onSliderMoved(position); });
    if (!m_slider)
        return Status::NoMemory;
    m_slider->setTooltip(std::string(pluginString(PluginString::TipMagnification)));
    layout(m_window->size());
    return Status::Ok;
}

CToolButton* CNimbraToolBar::button(int command) const {
    for (const auto& button : m_buttons)
        if (button && button->command() == command)
            return button.get();
    return nullptr;
}

void CNimbraToolBar::place(ui::Rect bounds) {
    if (!m_window)
        return;
    m_window->setGeometry({bounds.left, bounds.top},
                          {std::max(0, bounds.width()), std::max(0, bounds.height())});
    m_window->invalidate();
}

void CNimbraToolBar::refreshLayout() {
    if (!m_window)
        return;
    m_window->invalidate();
    layout(m_window->size());
}

void CNimbraToolBar::onSize(ui::Size size) {
    layout(size);
}

void CNimbraToolBar::layout(ui::Size size) {
    // A vertical bar is the horizontal one turned: x and y, widths and heights exchanged, and
    // its height in place of the width.
    const int length = m_horizontal ? size.width : size.height;
    const auto turned = [&](int along, int across, int alongSize, int acrossSize) {
        return m_horizontal ? ui::Rect{along, across, along + alongSize, across + acrossSize}
                            : ui::Rect{across, along, across + acrossSize, along + alongSize};
    };
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const ToolSlot& slot = kToolSlots[i];
        const int along = slot.fromEnd ? length - slot.start : slot.start;
        if (m_buttons[i])
            m_buttons[i]->place(turned(along, slot.y, slot.length, slot.thickness));
    }
    // A bar too short for the slider leaves it empty, never of a negative size.
    if (m_slider)
        m_slider->setBounds(turned(kSliderMargin, 0, std::max(0, length - 2 * kSliderMargin), 20));
}

int CNimbraToolBar::setSliderRange(double smallest, double largest) {
    if (!usableMagnification(smallest) || !usableMagnification(largest))
        return Status::InvalidArgument;
    const int last = levelOfMagnification(smallest);
    const int first = std::max(levelOfMagnification(largest), kFinestSliderLevel);
    if (!m_slider)
        return Status::Ok;
    m_slider->setRange(first, last);
    m_slider->setPageSize(1);
    std::vector<int> ticks;
    for (int level = 0; level < last; ++level)
        ticks.push_back(level);
    m_slider->setTicks(std::move(ticks));
    m_slider->setPosition(m_viewLevel);
    return Status::Ok;
}

void CNimbraToolBar::enableControls(bool enabled) {
    for (const auto& button : m_buttons)
        if (button)
            button->setEnabled(enabled);
    if (m_slider)
        m_slider->setEnabled(enabled);
    if (CToolButton* help = button(PluginCommand::Help))
        help->setEnabled(true);
}

void CNimbraToolBar::onCommand(int command) {
    PXIViewer* viewer = observedBy();
    for (const ModeButton& modeButton : kModeButtons) {
        if (modeButton.command == command) {
            // The viewer tells its observers, this bar among them, which checks the button.
            if (viewer)
                viewer->setMouseMode(modeButton.mode);
            return;
        }
    }
    switch (command) {
    case PluginCommand::FitImage:
        if (viewer)
            viewer->fitToWindow();
        m_controller.refresh();
        break;
    case PluginCommand::ImageProperties:
        m_controller.runImageProperties();
        break;
    case PluginCommand::Help:
        (void)m_controller.showHelp();
        break;
    default:
        return;
    }
    // The one-shot buttons latch on their click like the mode buttons; they show unchecked
    // once their work is done.
    if (CToolButton* done = button(command))
        done->setCheck(false);
}

void CNimbraToolBar::onSliderMoved(int position) {
    PXIViewer* viewer = observedBy();
    if (!viewer)
        return;
    viewer->setView(viewer->centre(), magnificationOfLevel(position));
    m_controller.refresh();
}

void CNimbraToolBar::onMouseModeChanged(int mode) {
    for (const ModeButton& modeButton : kModeButtons)
        if (CToolButton* shown = button(modeButton.command))
            shown->setCheck(mode == modeButton.mode);
}

void CNimbraToolBar::onViewChanged(PXPointD, double magnification) {
    if (!usableMagnification(magnification))
        return;
    m_viewLevel = levelOfMagnification(magnification);
    if (m_slider)
        m_slider->setPosition(m_viewLevel);
}

void CNimbraToolBar::onPaint(ui::DrawContext& dc, ui::Rect update) {
    dc.fillRect(update, kToolFace);
}

} // namespace Parvix
