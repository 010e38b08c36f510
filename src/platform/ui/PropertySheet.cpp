/*
 * The property sheet behaviour that every back end shares. The base class keeps the page's fields,
 * corrects out-of-range combo choices, and shows each change through the back end's buildPage,
 * applyField or applyVisible hooks; most setters skip a value that is already set. User actions
 * reported by the back end update the fields first, then call the SheetHandler. Those actions are
 * ignored for hidden or disabled fields. makePropertySheet chooses the headless sheet or the GTK
 * one by the UI's back end.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/ui/HeadlessPropertySheet.h"
#include "platform/ui/HeadlessUi.h"
#include "platform/ui/PropertySheet_internal.h"

#include <algorithm>
#include <new>

namespace Parvix::platform::ui {

PropertySheet::PropertySheet(SheetHandler& handler, WindowId owner, std::string title,
                             std::vector<std::string> tabs, Size preview)
    : m_handler(handler), m_owner(owner), m_title(std::move(title)), m_tabs(std::move(tabs)),
      m_previewSize(preview) {}

PropertySheet::~PropertySheet() = default;

void PropertySheet::setPage(std::vector<SheetField> fields) {
    m_page = std::move(fields);
    for (SheetField& field : m_page) {
        if (field.kind == SheetField::Kind::Combo &&
            (field.selected < 0 || std::size_t(field.selected) >= field.items.size())) {
            // This runs before buildPage, so the back end never sees a bad index; with three
            // items, a selected value of 3 becomes -1.
            field.selected = -1;
        }
    }
    buildPage();
}

const SheetField* PropertySheet::field(int id) const {
    const auto it =
        std::find_if(m_page.begin(), m_page.end(), [&](const SheetField& f) { return f.id == id; });
    return it != m_page.end() ? &*it : nullptr;
}

SheetField* PropertySheet::find(int id) {
    // The search in field() is shared here; the const_cast only takes away the const that as_const
    // added, since find runs on a non-const sheet.
    return const_cast<SheetField*>(std::as_const(*this).field(id));
}

void PropertySheet::setText(int id, std::string_view text) {
    // An unchanged text does not call applyField, so the back end is not asked to show it again.
    if (SheetField* f = find(id); f != nullptr && f->text != text) {
        f->text = text;
        applyField(*f);
    }
}

void PropertySheet::setSelected(int id, int index) {
    SheetField* f = find(id);
    if (f == nullptr || f->kind != SheetField::Kind::Combo) {
        return;
    }
    // Unlike the other setters, this one calls applyField even when the index is unchanged; with
    // two items, index 5 becomes -1.
    f->selected = index >= 0 && std::size_t(index) < f->items.size() ? index : -1;
    applyField(*f);
}

void PropertySheet::setChecked(int id, bool checked) {
    SheetField* f = find(id);
    if (f == nullptr || f->kind != SheetField::Kind::Radio) {
        return;
    }
    // Checking a radio turns the rest of its group off. Unchecking touches only this radio and can
    // leave the group with none on.
    if (checked) {
        checkRadio(*f);
    } else if (f->checked) {
        f->checked = false;
        applyField(*f);
    }
}

void PropertySheet::setEnabled(int id, bool enabled) {
    if (SheetField* f = find(id); f != nullptr && f->enabled != enabled) {
        f->enabled = enabled;
        applyField(*f);
    }
}

void PropertySheet::setHidden(int id, bool hidden) {
    if (SheetField* f = find(id); f != nullptr && f->hidden != hidden) {
        f->hidden = hidden;
        applyField(*f);
    }
}

void PropertySheet::show() {
    m_visible = true;
    applyVisible(true);
}

void PropertySheet::hide() {
    m_visible = false;
    applyVisible(false);
}

void PropertySheet::checkRadio(SheetField& radio) {
    for (SheetField& other : m_page) {
        // Only the checked radios of the same group are turned off, and each of them goes through
        // applyField.
        if (&other != &radio && other.kind == SheetField::Kind::Radio &&
            other.group == radio.group && other.checked) {
            other.checked = false;
            applyField(other);
        }
    }
    // The radio itself is applied only if it was off.
    if (!radio.checked) {
        radio.checked = true;
        applyField(radio);
    }
}

void PropertySheet::userChoseTab(int index) {
    // An out-of-range index or the current tab is ignored. The page is not rebuilt here: the
    // handler is expected to call setPage.
    if (index < 0 || std::size_t(index) >= m_tabs.size() || index == m_current) {
        return;
    }
    m_current = index;
    m_handler.onSheetTab(index);
}

void PropertySheet::userPickedItem(int id, int index) {
    SheetField* f = find(id);
    // Index -1 passes as the loss of the choice; an index at or past the item count is ignored.
    if (!actionable(f) || f->kind != SheetField::Kind::Combo ||
        (index >= 0 && std::size_t(index) >= f->items.size())) {
        return;
    }
    // A combo can also lose its choice (-1); the owner hears of that too.
    f->selected = index < 0 ? -1 : index;
    m_handler.onSheetCommand(id);
}

void PropertySheet::userCheckedRadio(int id) {
    SheetField* f = find(id);
    if (!actionable(f) || f->kind != SheetField::Kind::Radio) {
        return;
    }
    // The fields are updated before the handler runs, so it reads the new state. It hears of the
    // radio even when that radio was already on.
    checkRadio(*f);
    m_handler.onSheetCommand(id);
}

void PropertySheet::userPressed(int id) {
    const SheetField* f = find(id);
    if (actionable(f) && f->kind == SheetField::Kind::Button) {
        m_handler.onSheetCommand(id);
    }
}

void PropertySheet::userClosed() {
    // m_visible is left unchanged; hiding or destroying the sheet is up to the handler.
    m_handler.onSheetClose();
}

std::unique_ptr<PropertySheet> makePropertySheet(Ui& ui, WindowId owner, SheetHandler& handler,
                                                 std::string title, std::vector<std::string> tabs,
                                                 Size preview) {
    // The static_cast relies on headless() answering true only for a HeadlessUi.
    if (ui.headless()) {
        std::unique_ptr<HeadlessPropertySheet> sheet(
            new (std::nothrow) HeadlessPropertySheet(static_cast<HeadlessUi&>(ui), owner, handler,
                                                     std::move(title), std::move(tabs), preview));
        // A failed allocation (nothrow gives null) and a sheet whose window could not be made both
        // return null.
        if (!sheet || !sheet->hasFrame()) {
            return nullptr;
        }
        return sheet;
    }
    return makeGtkPropertySheet(ui, owner, handler, std::move(title), std::move(tabs), preview);
}

} // namespace Parvix::platform::ui
