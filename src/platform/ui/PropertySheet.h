#pragma once

#include "platform/ui/Ui.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Parvix::platform::ui {

// One labelled control of a property page. Every member has an initialiser, so a field is
// written with only the designators it needs.
struct SheetField {
    enum class Kind {
        // A group's title over the fields after it.
        Heading,
        // A label and a text the user cannot select.
        Static,
        // A read-only one-line entry.
        Edit,
        // A read-only multi-line text view.
        TextView,
        Combo,
        Radio,
        Button,
    };
    int id = 0;
    Kind kind = Kind::Static;
    std::string label{};
    std::string text{};
    // Combo: the items, and the chosen one (-1 for none).
    std::vector<std::string> items{};
    int selected = -1;
    // Radio: checked. The radios of one group on a page exclude each other.
    bool checked = false;
    int group = 0;
    bool enabled = true;
    bool hidden = false;
};

// What a property sheet tells its owner about the user's changes; every call comes on the UI
// thread, and never for a change the owner made itself.
class SheetHandler {
public:
    virtual ~SheetHandler() = default;
    // Another tab was chosen; the owner fills its page with setPage.
    virtual void onSheetTab(int /*index*/) {}
    // A combo's choice changed, a radio was turned on, or a button was pressed.
    virtual void onSheetCommand(int /*id*/) {}
    // The close box or the OK button: the owner hides or destroys the sheet.
    virtual void onSheetClose() {}
};

// A modeless top-level window with tabs over one page of labelled fields, a preview area that
// holds a window of the layer, and an OK button. The page shown is the current tab's; fields are
// changed by id after it is made. Made hidden; destroying the object destroys the window (a
// window placed in the preview area must go first). UI thread only.
class PropertySheet {
public:
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;
    virtual ~PropertySheet();

    const std::string& title() const { return m_title; }
    const std::vector<std::string>& tabs() const { return m_tabs; }
    int currentTab() const { return m_current; }

    // Replaces the current tab's page.
    void setPage(std::vector<SheetField> fields);
    const std::vector<SheetField>& page() const { return m_page; }
    // The field with this id on the page; null when there is none.
    const SheetField* field(int id) const;

    // Each changes a field of the page; an id the page lacks changes nothing. A combo's choice
    // outside its items is no choice (-1).
    void setText(int id, std::string_view text);
    void setSelected(int id, int index);
    void setChecked(int id, bool checked);
    void setEnabled(int id, bool enabled);
    void setHidden(int id, bool hidden);

    void show();
    void hide();
    bool visible() const { return m_visible; }
    // The window whose top-level window the sheet stays over.
    WindowId owner() const { return m_owner; }

    // Where a window goes to fill the preview area, and the area's size.
    WindowParent previewParent() const { return m_previewParent; }
    Size previewSize() const { return m_previewSize; }

protected:
    PropertySheet(SheetHandler& handler, WindowId owner, std::string title,
                  std::vector<std::string> tabs, Size preview);

    // Back-end hooks: show the page anew, show one field's values, show or hide the window.
    virtual void buildPage() = 0;
    virtual void applyField(const SheetField& field) = 0;
    virtual void applyVisible(bool visible) = 0;

    // What the back end calls when the user acts; each updates the fields, then tells the owner.
    // A hidden or disabled control takes no action.
    void userChoseTab(int index);
    void userPickedItem(int id, int index);
    void userCheckedRadio(int id);
    void userPressed(int id);
    void userClosed();

    void setPreviewParent(WindowParent parent) { m_previewParent = parent; }
    SheetField* find(int id);
    static bool actionable(const SheetField* field) {
        return field != nullptr && field->enabled && !field->hidden;
    }

private:
    // Turns the radio on and the others of its group off.
    void checkRadio(SheetField& radio);

    SheetHandler& m_handler;
    WindowId m_owner;
    std::string m_title;
    std::vector<std::string> m_tabs;
    int m_current = 0;
    std::vector<SheetField> m_page;
    bool m_visible = false;
    WindowParent m_previewParent;
    Size m_previewSize;
};

// Made over the back end of `ui`, hidden, transient for the top-level window of `owner` (none
// for NoWindow); null when the window cannot be made.
std::unique_ptr<PropertySheet> makePropertySheet(Ui& ui, WindowId owner, SheetHandler& handler,
                                                 std::string title, std::vector<std::string> tabs,
                                                 Size preview);

} // namespace Parvix::platform::ui
