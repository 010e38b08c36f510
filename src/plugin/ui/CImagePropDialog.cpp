/*
 * Chooses the tabs from what the controller's image stage offers and keeps m_pages parallel to the
 * sheet's tabs, so a tab index maps to a page kind. A preview overview viewer draws into its own
 * window control inside the sheet. While shown, the dialog is both observer and overlay of the
 * controller's viewer: view changes refresh the scene fields of the current tab, and pointer
 * events update the cursor field on the geographic tab. Sheet commands edit a copy of the
 * controller's band map, hand it to the controller, and then apply whatever the controller kept to
 * the viewer's band-select filter.
 */
#include "plugin/ui/CImagePropDialog.h"

#include "core/PXStatus.h"
#include "filters/bandselect/PXIBandSelectFilter.h"
#include "image/pixel/PXIPixel.h"
#include "image/stage/PXIImageStage.h"
#include "plugin/resources/PluginStrings.h"
#include "plugin/ui/ImagePropPages_internal.h"
#include "support/url/PXUrl.h"
#include "viewer/view/PXIOverviewViewer.h"
#include "viewer/view/PXISingleImageStageViewer.h"
#include "viewer/window/PXIHWNDControl.h"

#include <algorithm>
#include <new>

namespace Parvix {

namespace ui = platform::ui;

namespace {

// The preview shows the whole image smoothly at any size.
constexpr int kPreviewBilinear = 2;

} // namespace

// The event masks limit what the viewer delivers to view changes and to mouse drag, hover and
// leave.
CImagePropDialog::CImagePropDialog(ImagePropHost& controller, ui::Ui& ui)
    : Observer(kObserverEvents), Overlay(kOverlayEvents), m_controller(controller), m_ui(ui) {}

// Detaching first stops the viewer calling back into a dialog that is being torn down; the preview
// stops observing before it goes, and it goes before the control it draws into.
CImagePropDialog::~CImagePropDialog() {
    detach();
    if (m_preview)
        (void)m_preview->setObservedViewer(nullptr);
    m_preview.reset();
    m_previewControl.reset();
    m_sheet.reset();
}

int CImagePropDialog::create(ui::WindowId parent) {
    // The first tab is always ImageAndRegion. For example, a stage with explicit coordinates and
    // no band filter gives {ImageAndRegion, Metadata, GeoInfo}, so tab 2 is GeoInfo.
    m_pages = {ImagePropPage::ImageAndRegion};
    std::vector<std::string> titles{std::string(pluginString(PluginString::TabImageAndRegion))};
    PXISingleImageStageViewer* viewer = m_controller.viewer();
    if (const PXIImageStage* stage = m_controller.imageStage()) {
        m_pages.push_back(ImagePropPage::Metadata);
        titles.emplace_back(pluginString(PluginString::TabMetadata));
        // A stage without any coordinates has nothing to show there either.
        if (stage->geoCoordinates() && !stage->isGeoCoordinatesImplicit()) {
            m_pages.push_back(ImagePropPage::GeoInfo);
            titles.emplace_back(pluginString(PluginString::TabGeoInfo));
        }
        const PXIPixel* pixel = stage->pixelProps();
        // The Bands tab needs a band-select filter on the viewer and known pixel properties, and
        // is never offered for a CMYK image.
        if (viewer && viewer->bandSelectFilter() && pixel &&
            pixel->baseColorScheme() != PXColorSchemeCMYK) {
            m_pages.push_back(ImagePropPage::Bands);
            titles.emplace_back(pluginString(PluginString::TabBands));
            // The same rule as at open, so what is saved does not change with the tab.
            m_controller.resetBandChoice();
        }
    }
    // The first page is filled before the preview is made, so a preview failure still leaves a
    // sheet with its page.
    m_sheet = ui::makePropertySheet(m_ui, parent, *this, "Image Properties", std::move(titles),
                                    kPreviewSize);
    if (!m_sheet)
        return Status::NoMemory;
    showPage();
    return createPreview();
}

int CImagePropDialog::createPreview() {
    // Allocation is nothrow, so a failure is reported as Status::NoMemory rather than thrown.
    m_preview.reset(new (std::nothrow) PXIOverviewViewer);
    if (!m_preview)
        return Status::NoMemory;
    // Any non-zero status from the preview viewer is returned as it is.
    if (const int status = m_preview->changeResampleMethod(kPreviewBilinear))
        return status;
    const ui::Size size = m_sheet->previewSize();
    // The control fills the sheet's preview area from its top-left corner.
    m_previewControl.reset(new (std::nothrow) PXIHWNDControl(m_ui, m_sheet->previewParent(), {0, 0},
                                                             {size.width, size.height}));
    // A control that was made but has no window counts as NoMemory too.
    if (!m_previewControl || !m_previewControl->hasWindow())
        return Status::NoMemory;
    m_previewControl->setSelectionPen({{255, 0, 0}, ui::PenStyle::Solid}, ui::RasterOp::Copy);
    // The link runs both ways: the viewer is given the control, then the control is given the
    // viewer.
    if (const int status = m_preview->setControl(m_previewControl.get()))
        return status;
    return m_previewControl->setViewer(m_preview.get());
}

void CImagePropDialog::show() {
    if (!m_sheet || !m_preview)
        return;
    // Without a viewer (no windows yet) there is no view to follow, only the image's facts.
    if (PXISingleImageStageViewer* viewer = m_controller.viewer()) {
        // Re-attaching only when the viewer differs keeps this dialog from being added twice; a
        // previous viewer is left first.
        if (m_attached != viewer) {
            detach();
            (void)m_preview->setObservedViewer(viewer);
            viewer->addObserver(this);
            viewer->addOverlay(this);
            m_attached = viewer;
        }
        // The fields are filled from the current view at once, without waiting for the next
        // change.
        onViewChanged(viewer->centre(), viewer->magnification());
    }
    m_sheet->show();
}

void CImagePropDialog::hide() {
    if (m_sheet)
        m_sheet->hide();
    if (m_preview)
        (void)m_preview->setObservedViewer(nullptr);
    detach();
    // Clears the cursor text, so no stale position is left on the geographic tab.
    onMouseLeave({}, 0);
}

void CImagePropDialog::detach() {
    if (!m_attached)
        return;
    m_attached->removeObserver(this);
    m_attached->removeOverlay(this);
    m_attached = nullptr;
}

ImagePropPage CImagePropDialog::currentPage() const {
    const int tab = m_sheet ? m_sheet->currentTab() : 0;
    // With no sheet the tab counts as 0, and any index outside m_pages (for example -1) falls back
    // to ImageAndRegion.
    return tab >= 0 && std::size_t(tab) < m_pages.size() ? m_pages[std::size_t(tab)]
                                                         : ImagePropPage::ImageAndRegion;
}

void CImagePropDialog::onSheetTab(int) {
    showPage();
}

// Needs m_sheet: it is reached from create() only after the sheet exists, and afterwards from the
// sheet's own tab change. Without a stage, the Metadata and GeoInfo pages are set to no fields.
void CImagePropDialog::showPage() {
    PXIImageStage* stage = m_controller.imageStage();
    switch (currentPage()) {
    case ImagePropPage::ImageAndRegion:
        m_sheet->setPage(imageAndRegionPage(m_controller.sourceUrl(), stage));
        break;
    case ImagePropPage::Metadata:
        m_sheet->setPage(stage ? metadataPage(*stage) : std::vector<ui::SheetField>{});
        break;
    case ImagePropPage::GeoInfo:
        m_sheet->setPage(stage ? geoInfoPage(*stage) : std::vector<ui::SheetField>{});
        break;
    case ImagePropPage::Bands:
        fillBandsPage();
        break;
    }
    if (const PXISingleImageStageViewer* viewer = m_controller.viewer())
        onViewChanged(viewer->centre(), viewer->magnification());
    onMouseLeave({}, 0);
}

void CImagePropDialog::fillBandsPage() {
    const PXIImageStage* stage = m_controller.imageStage();
    const PXIPixel* pixel = stage ? stage->pixelProps() : nullptr;
    PXISingleImageStageViewer* viewer = m_controller.viewer();
    PXIBandSelectFilter* filter = viewer ? viewer->bandSelectFilter() : nullptr;
    // The page is built for the band count without alpha, or 0 bands when the pixel properties are
    // unknown.
    m_sheet->setPage(bandsPage(pixel ? pixel->numBandsWithoutAlpha() : 0, filter != nullptr));
    // The bands the viewer shows now are the choice the page starts from.
    const PXIPixel* shown = filter ? filter->pixelProps() : nullptr;
    if (shown && shown->numBands() > 0) {
        // Only as many entries as the filter shows, up to three, overwrite the controller's map.
        // For example, one band [4] over {0,1,2} gives {4,1,2}.
        std::vector<std::uint16_t> bands(shown->numBands());
        if (filter->bandMap(bands.data()) == Status::Ok) {
            std::array<std::uint16_t, 3> map = m_controller.bandMap();
            std::copy_n(bands.begin(), std::min<std::size_t>(bands.size(), map.size()),
                        map.begin());
            (void)m_controller.setBandChoice(map, m_controller.colorFlag());
        }
    }
    showBandChoice();
}

// Works on copies of the controller's map and colour flag; ids other than the band fields and
// buttons change nothing.
void CImagePropDialog::onSheetCommand(int id) {
    namespace F = ImagePropField;
    std::array<std::uint16_t, 3> map = m_controller.bandMap();
    bool colour = m_controller.colorFlag();
    const ui::SheetField* field = m_sheet->field(id);
    const int chosen = field ? field->selected : -1;
    switch (id) {
    case F::Red:
    case F::Green:
    case F::Blue:
        // No selection in the list only re-shows the kept choice.
        if (chosen < 0) {
            showBandChoice();
            return;
        }
        // The Red, Green and Blue ids are consecutive, so for Green, 236 - 235 = 1 writes map[1].
        map[std::size_t(id - F::Red)] = std::uint16_t(chosen);
        colour = true;
        break;
    case F::Rgb:
        colour = true;
        break;
    case F::Gray:
        if (chosen < 0) {
            showBandChoice();
            return;
        }
        map[0] = std::uint16_t(chosen);
        map[1] = map[2] = map[0];
        colour = false;
        break;
    case F::Grayscale:
        // Grayscale spreads the current red band to all three entries.
        map[1] = map[2] = map[0];
        colour = false;
        break;
    case F::Reset:
        colour = true;
        // Reset restores bands 0, 1 and 2 in colour.
        map = {0, 1, 2};
        break;
    default:
        return;
    }
    // A choice the image cannot show is refused; the page then shows the choice kept.
    (void)m_controller.setBandChoice(map, colour);
    applyBandChoice();
}

void CImagePropDialog::showBandChoice() {
    namespace F = ImagePropField;
    const std::array<std::uint16_t, 3>& map = m_controller.bandMap();
    // The Gray list mirrors map[0], the band grey is taken from.
    m_sheet->setChecked(m_controller.colorFlag() ? F::Rgb : F::Grayscale, true);
    m_sheet->setSelected(F::Red, map[0]);
    m_sheet->setSelected(F::Green, map[1]);
    m_sheet->setSelected(F::Blue, map[2]);
    m_sheet->setSelected(F::Gray, map[0]);
}

void CImagePropDialog::applyBandChoice() {
    showBandChoice();
    const std::array<std::uint16_t, 3>& map = m_controller.bandMap();
    PXISingleImageStageViewer* viewer = m_controller.viewer();
    PXIBandSelectFilter* filter = viewer ? viewer->bandSelectFilter() : nullptr;
    if (!filter)
        return;
    // The viewer shows one or three bands; grey takes the first of the map.
    const PXIPixel* shown = filter->pixelProps();
    // The map is applied only when the filter shows between one and three bands; on success the
    // controller refreshes and the preview is redrawn at once.
    if (shown && shown->numBands() >= 1 && shown->numBands() <= map.size() &&
        filter->setBandMap(map.data()) == Status::Ok) {
        m_controller.refresh();
        if (m_previewControl) {
            m_previewControl->invalidateContent();
            (void)m_previewControl->invalidateRect(nullptr);
            if (m_previewControl->window())
                m_previewControl->window()->update();
        }
    }
}

// The centre is not used; only the ImageAndRegion and GeoInfo tabs show view fields.
void CImagePropDialog::onViewChanged(PXPointD, double magnification) {
    const PXISingleImageStageViewer* viewer = m_controller.viewer();
    if (!m_sheet || !viewer)
        return;
    switch (currentPage()) {
    case ImagePropPage::ImageAndRegion:
        showSceneFields(*m_sheet, *viewer, magnification);
        break;
    case ImagePropPage::GeoInfo:
        showGeoSceneFields(*m_sheet, *viewer);
        break;
    default:
        break;
    }
}

// A drag updates the cursor exactly as a hover does.
bool CImagePropDialog::onMouseDrag(PXPoint point, std::uint32_t flags) {
    return onMouseHover(point, flags);
}

bool CImagePropDialog::onMouseHover(PXPoint point, std::uint32_t) {
    const PXISingleImageStageViewer* viewer = m_controller.viewer();
    if (m_sheet && viewer && currentPage() == ImagePropPage::GeoInfo)
        m_sheet->setText(ImagePropField::Cursor, geoCursorText(*viewer, point));
    // Returns false for every hover, whatever the tab.
    return false;
}

// The pointer leaving clears the cursor field on the geographic tab.
bool CImagePropDialog::onMouseLeave(PXPoint, std::uint32_t) {
    if (m_sheet && currentPage() == ImagePropPage::GeoInfo)
        m_sheet->setText(ImagePropField::Cursor, "");
    return false;
}

} // namespace Parvix
