#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIGeoImageReader.h"
#include "wavix/lock/WavixImageReaderInterface.h"

namespace Parvix {

// What every reader of one Wavix image shares: the geo reader, the password part, the options
// and identification it was opened with, and a hold on the stage manager that made it.
class WavixSingleImageReaderBase : public PXIGeoImageReader, public WavixImageReaderInterface {
public:
    // Retained until the reader goes; may be null.
    void setStageManager(PXIReferenceCountedObject* manager) { m_manager.assign(manager); }

    // The modifications the image's metadata records (UNKNOWN without them), SCALED at another
    // magnification within the range.
    PXModificationFlags modifications(const PXISceneRect& scene) const override;

    // Whether the provider would open this image: the reader that holds it asks before it takes
    // a password for it.
    bool wouldAcceptPassword(KeyProvider& provider) { return acceptsPassword(provider); }
    // The reader that holds it took a password for it.
    void holderTookPassword() { passwordTaken(); }

protected:
    explicit WavixSingleImageReaderBase(bool handlesBandSelection)
        : PXIGeoImageReader(handlesBandSelection) {}

    // A reader just made (null when memory ran out) with its strip height, adopted.
    template <class Reader>
    static StageRef<Reader> adoptNew(Reader* reader, int stripRows) {
        if (reader)
            (void)reader->setStripHeight(stripRows);
        return StageRef<Reader>::adopt(reader);
    }

private:
    StageRef<PXIReferenceCountedObject> m_manager;
};

} // namespace Parvix
