#pragma once

#include "platform/ui/PropertySheet.h"
#include "platform/ui/WindowHandler.h"

#include <memory>

namespace Parvix::platform::ui {

class HeadlessUi;

// The sheet without a display: its fields are records tests read, and the calls below act as
// the user would (nothing happens for a control that is hidden, disabled or absent). The
// preview area is a top-level window record of the preview's size.
class HeadlessPropertySheet final : public PropertySheet, private WindowHandler {
public:
    HeadlessPropertySheet(HeadlessUi& ui, WindowId owner, SheetHandler& handler, std::string title,
                          std::vector<std::string> tabs, Size preview);
    ~HeadlessPropertySheet() override;

    bool hasFrame() const { return m_frame != nullptr; }
    // How many times a page was built: a page built anew loses what the user left in it.
    int pagesBuilt() const { return m_pagesBuilt; }

    void chooseTab(int index) { userChoseTab(index); }
    void pickItem(int id, int index) { userPickedItem(id, index); }
    void turnOnRadio(int id) { userCheckedRadio(id); }
    void press(int id) { userPressed(id); }
    void close() { userClosed(); }

protected:
    void buildPage() override { ++m_pagesBuilt; }
    void applyField(const SheetField&) override {}
    void applyVisible(bool) override {}

private:
    void onPaint(DrawContext&, Rect) override {}

    std::unique_ptr<Window> m_frame;
    int m_pagesBuilt = 0;
};

} // namespace Parvix::platform::ui
