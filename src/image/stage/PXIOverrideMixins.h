/*
 * Builds a stage's property storage and accessors from one mixin per property group, each deriving
 * from the layer below and inheriting its constructors, so the finished stage constructs like its
 * base. For each group that has setters, an alias picks the setter-bearing variant only when the
 * base derives from PXIImageStage, because over a plain PXIImage there is no virtual setter to
 * override. The virtual setters forward to the data classes' non-virtual setters, where the
 * copying and failure handling live. The getters return the held pointers, which are null while a
 * property is empty.
 */
#pragma once

#include "core/PXStatus.h"
#include "image/stage/PXIImageStage.h"
#include "image/stage/PXIOverrideData.h"

#include <type_traits>

namespace Parvix {

// Mixin templates: each holds one group of stage properties (in its data class) and implements
// that group's getters and setters over a base, so a stage implements only what it decides
// itself and a filter forwards the rest. Readers stack all ten over PXIImageStage; filters stack
// the groups they change over PXIImageFilter. Over PXIImage, which has no setters, the mixins
// supply the getters only.

namespace mixin_detail {
// True for PXIImageStage itself and for anything derived from it; the aliases below switch on it.
template <class Base>
inline constexpr bool isStage = std::is_base_of_v<PXIImageStage, Base>;
} // namespace mixin_detail

// Metadata.
template <class Base>
class PXIOverrideMetadataGetters : public Base, public PXIOverrideMetadataData {
public:
    using Base::Base;
    // Null until a setMetadata call has succeeded; the database stays owned by this object.
    const PXIMetadataDatabase* metadata() const override { return m_metadata.get(); }
};
template <class Base>
class PXIOverrideMetadataSetters : public PXIOverrideMetadataGetters<Base> {
public:
    using PXIOverrideMetadataGetters<Base>::PXIOverrideMetadataGetters;
    // The call is qualified because an unqualified setMetadata here would resolve to this override
    // and recurse.
    [[nodiscard]] int setMetadata(const PXIMetadataDatabase* metadata) override {
        return PXIOverrideMetadataData::setMetadata(metadata);
    }
};
// The setter variant is chosen only for stages: a PXIImage base has no virtual setMetadata for the
// override to match, so that class would be ill-formed there.
template <class Base>
using PXIOverrideMetadata =
    std::conditional_t<mixin_detail::isStage<Base>, PXIOverrideMetadataSetters<Base>,
                       PXIOverrideMetadataGetters<Base>>;

// Lookup table.
template <class Base>
class PXIOverridePixelLookupTablesGetters : public Base, public PXIOverridePixelLookupTablesData {
public:
    using Base::Base;
    const PXIPixelLookupTable* pixelLookupTable() const override { return m_lookupTable.get(); }
};
template <class Base>
class PXIOverridePixelLookupTablesSetters : public PXIOverridePixelLookupTablesGetters<Base> {
public:
    using PXIOverridePixelLookupTablesGetters<Base>::PXIOverridePixelLookupTablesGetters;
    [[nodiscard]] int setPixelLookupTable(const PXIPixelLookupTable* table) override {
        return PXIOverridePixelLookupTablesData::setPixelLookupTable(table);
    }
};
template <class Base>
using PXIOverridePixelLookupTables =
    std::conditional_t<mixin_detail::isStage<Base>, PXIOverridePixelLookupTablesSetters<Base>,
                       PXIOverridePixelLookupTablesGetters<Base>>;

// Progress and interrupt delegates (stages only).
template <class Base>
class PXIOverrideDelegates : public Base, public PXIOverrideDelegatesData {
public:
    using Base::Base;
    // Release pairs with the acquire loads in the getters, so a worker thread that sees the new
    // pointer also sees the writes made before it was stored.
    void setProgressDelegate(PXIProgressCallback* delegate) override {
        this->m_progressDelegate.store(delegate, std::memory_order_release);
    }
    // Null means no delegate is set; pollThenReportProgress accepts null for either delegate.
    PXIProgressCallback* progressDelegate() const override {
        return this->m_progressDelegate.load(std::memory_order_acquire);
    }
    void setInterruptDelegate(PXIInterruptDelegate* delegate) override {
        this->m_interruptDelegate.store(delegate, std::memory_order_release);
    }
    PXIInterruptDelegate* interruptDelegate() const override {
        return this->m_interruptDelegate.load(std::memory_order_acquire);
    }
};

// Strip height (stages only). Stored as given; a read refuses to begin below 1.
template <class Base>
class PXIOverrideStripHeight : public Base, public PXIOverrideStripHeightData {
public:
    using Base::Base;
    int stripHeight() const override { return m_stripHeight; }
    // Always returns Status::Ok, whatever the value.
    int setStripHeight(int rows) override {
        m_stripHeight = rows;
        return Status::Ok;
    }
};

// Only the getter lives here; setIsSelective on the data class is the way to change the flag,
// which starts true.
template <class Base>
class PXIOverrideIsSelective : public Base, public PXIOverrideIsSelectiveData {
public:
    using Base::Base;
    bool isSelective() const override { return m_isSelective; }
};

// Getters only; both bounds start at 1.0 until setMagnificationRange stores new ones.
template <class Base>
class PXIOverrideMagnification : public Base, public PXIOverrideMagnificationData {
public:
    using Base::Base;
    double minMagnification() const override { return m_minMagnification; }
    double maxMagnification() const override { return m_maxMagnification; }
};

// Geo coordinates.
template <class Base>
class PXIOverrideGeoCoordGetters : public Base, public PXIOverrideGeoCoordData {
public:
    using Base::Base;
    const PXIGeoCoordinates* geoCoordinates() const override { return m_geoCoordinates.get(); }
    // False after construction and after explicit coordinates are set; true only once
    // setDefaultGeoCoordinates has stored its grid.
    bool isGeoCoordinatesImplicit() const override { return m_geoImplicit; }
};
template <class Base>
class PXIOverrideGeoCoordSetters : public PXIOverrideGeoCoordGetters<Base> {
public:
    using PXIOverrideGeoCoordGetters<Base>::PXIOverrideGeoCoordGetters;
    // Forwarding through the data class also clears the implicit mark.
    [[nodiscard]] int setGeoCoordinates(const PXIGeoCoordinates& geo) override {
        return PXIOverrideGeoCoordData::setGeoCoordinates(geo);
    }
};
template <class Base>
using PXIOverrideGeoCoord =
    std::conditional_t<mixin_detail::isStage<Base>, PXIOverrideGeoCoordSetters<Base>,
                       PXIOverrideGeoCoordGetters<Base>>;

// Background and no-data pixels.
template <class Base>
class PXIOverrideBackgroundPixelGetters : public Base, public PXIOverrideBackgroundPixelData {
public:
    using Base::Base;
    const PXIPixel* backgroundPixel() const override { return m_backgroundPixel.get(); }
    const PXIPixel* noDataPixel() const override { return m_noDataPixel.get(); }
};
template <class Base>
class PXIOverrideBackgroundPixelSetters : public PXIOverrideBackgroundPixelGetters<Base> {
public:
    using PXIOverrideBackgroundPixelGetters<Base>::PXIOverrideBackgroundPixelGetters;
    [[nodiscard]] int setBackgroundPixel(const PXIPixel* pixel) override {
        return PXIOverrideBackgroundPixelData::setBackgroundPixel(pixel);
    }
    [[nodiscard]] int setNoDataPixel(const PXIPixel* pixel) override {
        return PXIOverrideBackgroundPixelData::setNoDataPixel(pixel);
    }
};
template <class Base>
using PXIOverrideBackgroundPixel =
    std::conditional_t<mixin_detail::isStage<Base>, PXIOverrideBackgroundPixelSetters<Base>,
                       PXIOverrideBackgroundPixelGetters<Base>>;

// Pixel props and dynamic range.
template <class Base>
class PXIOverridePixelPropsGetters : public Base, public PXIOverridePixelPropsData {
public:
    using Base::Base;
    const PXIPixel* pixelProps() const override { return m_pixelProps.get(); }
    // Both stay null until pixel props or a dynamic range have been set.
    const PXIPixel* minDynamicRange() const override { return m_minDynamicRange.get(); }
    const PXIPixel* maxDynamicRange() const override { return m_maxDynamicRange.get(); }
};
// setPixelProps and resetDynamicRange stay reachable only through the data class; in this class
// only setDynamicRange and setSampleBits are virtual overrides.
template <class Base>
class PXIOverridePixelPropsSetters : public PXIOverridePixelPropsGetters<Base> {
public:
    using PXIOverridePixelPropsGetters<Base>::PXIOverridePixelPropsGetters;
    [[nodiscard]] int setDynamicRange(const PXIPixel& minimum, const PXIPixel& maximum) override {
        return PXIOverridePixelPropsData::setDynamicRange(minimum, maximum);
    }
    // Changes the bands of the props only; the range pixels keep their earlier bits.
    [[nodiscard]] int setSampleBits(std::uint8_t bits) override {
        return PXIOverridePixelPropsData::setSampleBits(bits);
    }
};
template <class Base>
using PXIOverridePixelProps =
    std::conditional_t<mixin_detail::isStage<Base>, PXIOverridePixelPropsSetters<Base>,
                       PXIOverridePixelPropsGetters<Base>>;

// Getters only; both dimensions start at 0 until setDimensions stores them.
template <class Base>
class PXIOverrideDimensions : public Base, public PXIOverrideDimensionsData {
public:
    using Base::Base;
    std::uint32_t width() const override { return m_width; }
    std::uint32_t height() const override { return m_height; }
};

// The stack every reader and the mosaic use over PXIImageStage, innermost first.
template <class Base>
using PXIOverrideAll = PXIOverrideDimensions<PXIOverridePixelProps<PXIOverrideBackgroundPixel<
    PXIOverrideGeoCoord<PXIOverrideMagnification<PXIOverrideIsSelective<PXIOverrideStripHeight<
        PXIOverrideDelegates<PXIOverridePixelLookupTables<PXIOverrideMetadata<Base>>>>>>>>>>;

} // namespace Parvix
