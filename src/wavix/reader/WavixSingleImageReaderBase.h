#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIGeoImageReader.h"
#include "wavix/lock/WavixImageReaderInterface.h"

#include <array>
#include <cstdint>

namespace Parvix {

// What every reader of one Wavix image shares: the geo reader, the password part, the options
// and identification it was opened with, and a hold on the stage manager that made it.
class WavixSingleImageReaderBase : public PXIGeoImageReader, public WavixImageReaderInterface {
public:
    using Identification = std::array<std::uint8_t, 8>;

    // The levels the image offers to a viewer.
    virtual int resolutionLevels() const = 0;
    virtual bool isLocked() const = 0;

    int setReaderInfo(int memoryOption, int streamOption, const Identification& identification);
    int memoryOption() const { return m_memoryOption; }
    int streamOption() const { return m_streamOption; }
    const Identification& identification() const { return m_identification; }

    // Retained until the reader goes; may be null.
    void setStageManager(PXIReferenceCountedObject* manager) { m_manager.assign(manager); }

    // The modifications the image's metadata records (UNKNOWN without them), SCALED at another
    // magnification within the range.
    PXModificationFlags modifications(const PXISceneRect& scene) const override;

protected:
    explicit WavixSingleImageReaderBase(bool handlesBandSelection)
        : PXIGeoImageReader(handlesBandSelection) {}

private:
    StageRef<PXIReferenceCountedObject> m_manager;
    int m_memoryOption = 0;
    int m_streamOption = 0;
    Identification m_identification{};
};

} // namespace Parvix
