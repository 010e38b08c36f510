#pragma once

#include "platform/ui/PropertySheet.h"
#include "plugin/ui/ImagePropHost.h"
#include "viewer/view/PXIViewer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class PXIHWNDControl;
class PXIOverviewViewer;

// Field ids of the property pages, the numbers the pages have always had.
namespace ImagePropField {
inline constexpr int Location = 827;
inline constexpr int WavixGeneration = 832;
inline constexpr int CompressionRatio = 833;
inline constexpr int ZoomLevels = 828;
inline constexpr int ImageSize = 829;
inline constexpr int BandCount = 61734;
inline constexpr int ColorSpaceLabel = 61736;
inline constexpr int ColorSpace = 61737;
inline constexpr int SceneLevel = 830;
inline constexpr int SceneDimensions = 210;
inline constexpr int SceneCentre = 211;
inline constexpr int SceneBounds = 230;
inline constexpr int MetadataText = 212;
inline constexpr int UpperLeftX = 220;
inline constexpr int UpperLeftY = 227;
inline constexpr int GeoWidth = 221;
inline constexpr int GeoHeight = 228;
inline constexpr int XResolution = 222;
inline constexpr int YResolution = 223;
inline constexpr int SceneUpperLeft = 224;
inline constexpr int SceneLowerRight = 225;
inline constexpr int Cursor = 226;
inline constexpr int Red = 235;
inline constexpr int Green = 236;
inline constexpr int Blue = 237;
inline constexpr int Gray = 238;
inline constexpr int Rgb = 239;
inline constexpr int Grayscale = 240;
inline constexpr int Reset = 241;
} // namespace ImagePropField

// The kinds of the property tabs, in the order they are added.
enum class ImagePropPage { ImageAndRegion = 0, Metadata = 1, GeoInfo = 2, Bands = 3 };

// The modeless Image Properties dialog: what is known of the controller's open image and view on
// up to four tabs, beside a live preview of the whole image with the visible area marked, and
// the choice of bands shown as red, green and blue or as grey. While shown, it observes the
// controller's viewer (view changes) and sees its pointer (hover, drag, leave). UI thread only.
class CImagePropDialog final : public PXIViewer::Observer,
                               public PXIViewer::Overlay,
                               private platform::ui::SheetHandler {
public:
    static constexpr std::uint32_t kObserverEvents = PXIViewer::Observer::kViewChanged;
    static constexpr std::uint32_t kOverlayEvents = PXIViewer::Overlay::kMouseDrag |
                                                    PXIViewer::Overlay::kMouseHover |
                                                    PXIViewer::Overlay::kMouseLeave;
    static constexpr platform::ui::Size kPreviewSize{200, 200};

    CImagePropDialog(ImagePropHost& controller, platform::ui::Ui& ui);
    // Leaves the viewer it observes, then the preview and the window go.
    ~CImagePropDialog() override;
    CImagePropDialog(const CImagePropDialog&) = delete;
    CImagePropDialog& operator=(const CImagePropDialog&) = delete;

    // Builds the window (transient for `parent`'s top-level window), its tabs, the first page and
    // the preview. Status::NoMemory when the window or preview cannot be made, or the preview
    // viewer's status.
    [[nodiscard]] int create(platform::ui::WindowId parent);
    // Attaches to the controller's viewer and shows the window.
    void show();
    // Hides the window and detaches from the viewer.
    void hide();
    bool visible() const { return m_sheet && m_sheet->visible(); }

    void onViewChanged(PXPointD centre, double magnification) override;
    bool onMouseDrag(PXPoint point, std::uint32_t flags) override;
    bool onMouseHover(PXPoint point, std::uint32_t flags) override;
    bool onMouseLeave(PXPoint point, std::uint32_t flags) override;

    platform::ui::PropertySheet* sheet() const { return m_sheet.get(); }
    const std::vector<ImagePropPage>& pages() const { return m_pages; }
    PXIOverviewViewer* preview() const { return m_preview.get(); }
    PXIHWNDControl* previewControl() const { return m_previewControl.get(); }

private:
    void onSheetTab(int index) override;
    void onSheetCommand(int id) override;
    void onSheetClose() override { hide(); }

    ImagePropPage currentPage() const;
    [[nodiscard]] int createPreview();
    void detach();
    // The current tab's page made anew and filled, then the view and the cursor shown.
    void showPage();
    void fillBandsPage();
    // The controller's band choice shown on the page.
    void showBandChoice();
    // The same, then handed to the viewer's band selector.
    void applyBandChoice();
    void showGeoPoint(PXPointD point);

    ImagePropHost& m_controller;
    platform::ui::Ui& m_ui;
    std::unique_ptr<platform::ui::PropertySheet> m_sheet;
    std::vector<ImagePropPage> m_pages;
    // The control goes after the viewer that draws into it.
    std::unique_ptr<PXIHWNDControl> m_previewControl;
    std::unique_ptr<PXIOverviewViewer> m_preview;
    // The viewer this dialog is attached to, while shown.
    PXIViewer* m_attached = nullptr;
};

} // namespace Parvix
