#pragma once

#include "platform/ui/DrawContext.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowHandler.h"
#include "viewer/control/PXIControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Parvix {

// The window control over the UI layer: a window whose mouse, size and timer events drive the
// viewer and whose paint renders the view into a kept picture, blitted again while the content
// has not changed. Made, used and destroyed on the UI thread; requestRedraw and
// invalidateContent may come from any thread.
class PXIHWNDControl final : public PXIControl, public platform::ui::WindowHandler {
public:
    // The leave timer's id and period: the pointer's leaving is noticed within this time.
    static constexpr int kLeaveTimer = 111;
    static constexpr std::uint32_t kLeaveTimerMs = 250;

    PXIHWNDControl(platform::ui::Ui& ui, platform::ui::WindowParent parent, PXPoint position,
                   PXSize size);
    ~PXIHWNDControl() override;

    // False when the UI layer could not make the window; such a control shows nothing.
    bool hasWindow() const { return m_window != nullptr; }
    platform::ui::Window* window() const { return m_window.get(); }

    int invalidateRect(const IntRect* rect) override;
    int requestRedraw() override;
    PXPoint position() const override;
    PXSize size() const override;
    int setGeometry(PXPoint position, PXSize size) override;
    void chooseDisplayPixel(PXSampleType& type, std::uint16_t& bands,
                            PXColorScheme& scheme) const override;

    // The pen and raster operation of the selection rectangle (a dashed yellow Xor pen until
    // told otherwise; the overview draws its box with a solid red Copy pen).
    void setSelectionPen(platform::ui::Pen pen, platform::ui::RasterOp op);

    // The drawing context of the paint in progress, for overlays; null outside a paint.
    platform::ui::DrawContext* paintContext() const { return m_paintDc; }
    // The status of the last paint or updatePicture: Ok, or why the view could not be shown
    // (Status::PaintNoMemory when memory ran out for the picture or the view's read).
    int lastPaintStatus() const { return m_paintStatus; }
    bool hasPicture() const { return !m_picture.empty(); }
    // The kept picture as the last paint left it (empty before the first); valid until the next
    // paint, on the UI thread.
    platform::ui::Picture picture() const {
        return {m_picture.data(), m_pictureWidth, m_pictureHeight, m_pictureBands};
    }
    // Renders the view into the kept picture when its content changed since the last paint,
    // without painting the window (whose next paint shows the same picture): for a container
    // that copies the picture while its loop, which runs the paints, waits. The render's
    // status; Ok without an image.
    int updatePicture();

    // What the window's owner hears besides the viewer: keys, and the user asking to close.
    void setOwnerHooks(std::function<void(const platform::ui::KeyEvent&)> onKey,
                       std::function<void()> onClose);

    // What the plug-in's controller hears of the window, apart from the owner hooks: keys, and
    // the user asking for a context menu (the right button's release, the Menu key or
    // Shift+F10) at a point on the screen.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onControlKey(const platform::ui::KeyEvent&) {}
        virtual void onContextMenu(platform::ui::Point) {}
    };
    // Null stops it; the listener must outlive the window or be unset first.
    void setListener(Listener* listener) { m_listener = listener; }

    void onPaint(platform::ui::DrawContext& dc, platform::ui::Rect update) override;
    void onMove(platform::ui::Point position) override;
    void onSize(platform::ui::Size size) override;
    void onMouse(const platform::ui::MouseEvent& event) override;
    void onTimer(int id) override;
    void onKey(const platform::ui::KeyEvent& event) override;
    void onClose() override;

private:
    // Renders the view into the picture when the content changed; answers the status.
    int refreshPicture(PXIViewer& viewer);
    void drawPicture(platform::ui::DrawContext& dc, platform::ui::Rect update);
    void drawSelection(platform::ui::DrawContext& dc);
    // Paints the whole window before returning.
    void repaintNow();
    void dropPicture();
    // Answers what the viewer answers to the event.
    bool dispatchMouse(PXIViewer& viewer, const platform::ui::MouseEvent& event);
    // Tells the listener after the input handler returns, so that the menu's own loop does not
    // run inside it.
    void askForContextMenu(platform::ui::Point screen);

    platform::ui::Ui& m_ui;
    std::unique_ptr<platform::ui::Window> m_window;
    // Set once; read by the posts of other threads.
    platform::ui::WindowId m_windowId = platform::ui::NoWindow;

    // The kept picture: top-down, rows padded to 4 bytes, grey or blue-green-red.
    std::vector<std::uint8_t> m_picture;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    int m_pictureBands = 1;

    platform::ui::DrawContext* m_paintDc = nullptr;
    int m_paintStatus = 0;
    platform::ui::Pen m_selectionPen{{255, 255, 0}, platform::ui::PenStyle::Dashed};
    platform::ui::RasterOp m_selectionOp = platform::ui::RasterOp::Xor;
    std::function<void(const platform::ui::KeyEvent&)> m_keyHook;
    std::function<void()> m_closeHook;
    Listener* m_listener = nullptr;
    bool m_pressed = false;
    bool m_inside = false;

    // The window's place, kept here so that the viewer may ask for it on any thread.
    mutable std::mutex m_geometryMutex;
    PXPoint m_position;
    PXSize m_size;
};

} // namespace Parvix
