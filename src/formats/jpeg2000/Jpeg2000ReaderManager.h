#pragma once

#include "core/StageRef.h"
#include "formats/jpeg2000/J2KErrorHandler.h"
#include "formats/jpeg2000/JPCReader.h"
#include "formats/jpeg2000/Jpeg2000ReaderSource.h"
#include "image/stage/PXIImageStageManager.h"

#include <memory>
#include <vector>

namespace Parvix {

// The stage manager of a JPEG 2000 source: one JPCReader per codestream, carrying the metadata
// of the file's UUID boxes. Readers retain the manager, so the source it holds outlives them.
class Jpeg2000ReaderManager : public PXIImageStageManager {
public:
    static StageRef<Jpeg2000ReaderManager> create();
    ~Jpeg2000ReaderManager() override;

    // Over a source the manager keeps, or one the caller keeps alive beyond the manager. Installs
    // the manager's handlers as the kit's, then makes and lets go a reader of every codestream,
    // so a codestream that cannot be read fails here with its reader's status.
    // Status::JP2ManagerInitialized when the manager was initialised before; Status::NoMemory.
    [[nodiscard]] int initialize(std::unique_ptr<Jpeg2000ReaderSource> source);
    [[nodiscard]] int initialize(Jpeg2000ReaderSource& source);

    // The options of a codestream's later readers; an index beyond the codestreams is ignored.
    int setCodestreamOptions(int index, bool persistent, float rate);
    // A reader of the codestream with its options: Status::JP2CodestreamIndex beyond the
    // codestreams, else createReader's status.
    [[nodiscard]] int createStage(std::uint32_t index, PXIImageStage*& stage) override;
    // A new reader with the file's metadata: its status, or Status::NoMemory.
    [[nodiscard]] virtual int createReader(int index, bool persistent, float rate,
                                           StageRef<JPCReader>& reader);

    const J2KErrorHandler* errorHandler() const { return m_errors.get(); }

protected:
    Jpeg2000ReaderManager() = default;
    // Initialisation over the source, which is kept by then.
    [[nodiscard]] virtual int initializeWith(Jpeg2000ReaderSource& source);
    Jpeg2000ReaderSource* source() const { return m_source; }

private:
    struct Options {
        bool persistent = true;
        float rate = -1.0f;
    };

    Jpeg2000ReaderSource* m_source = nullptr;
    std::unique_ptr<Jpeg2000ReaderSource> m_ownedSource;
    // Shared with the kit, which keeps calling them after this manager is gone when no later
    // manager replaced them.
    std::shared_ptr<J2KErrorHandler> m_warnings;
    std::shared_ptr<J2KErrorHandler> m_errors;
    std::vector<Options> m_options;
};

} // namespace Parvix
