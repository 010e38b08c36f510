/*
 * Opens a JPEG 2000 file or a whole stream as a reader source and passes it to createStage, which
 * hands it to a GMLJP2ReaderManager and keeps the stage of its first codestream. The destructor
 * releases the stage, then the manager, then the stream.
 */
#include "plugin/context/JP2Context.h"

#include "core/PXStatus.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "plugin/context/Jpeg2000Stage_internal.h"
#include "plugin/context/RegularFile.h"
#include "support/stream/PXStreamOperations.h"

namespace Parvix {

JP2Context::~JP2Context() {
    m_stage.reset();
    m_manager.reset();
    (void)closeAndDeleteStream(m_stream);
}

int JP2Context::openFile(const PXFilePath& path) {
    if (namesNonRegularFile(path))
        return Status::JP2FileNotOpened;
    auto source = std::make_unique<Jpeg2000ReaderStreamSource>();
    if (const int status = source->openFile(path, true))
        return status;
    return createStage(std::move(source));
}

int JP2Context::openStream(std::unique_ptr<PXIOStreamInf> stream) {
    // Taken before the null check, so the context owns the stream and closes it in its destructor
    // whatever the outcome.
    m_stream = std::move(stream);
    if (!m_stream)
        return Status::NullArgument;
    auto source = std::make_unique<Jpeg2000ReaderStreamSource>();
    if (const int status = source->openStream(*m_stream, nullptr))
        return status;
    return createStage(std::move(source));
}

int JP2Context::createStage(std::unique_ptr<Jpeg2000ReaderStreamSource> source) {
    if (!source)
        return Status::NullArgument;
    // The manager keeps the source, and the stage keeps its first codestream open.
    const Jpeg2000ReaderSource* opened = source.get();
    if (const int status = createFirstCodestreamStage(
            std::unique_ptr<Jpeg2000ReaderSource>(std::move(source)), m_manager, m_stage))
        return status;
    // A cut-short first codestream still opens; the part status tells the controller the file
    // holds only part of the image.
    if (opened->codestreamCutShort(0))
        setPartStatus(Status::JP2NotJpeg2000);
    return Status::Ok;
}

} // namespace Parvix
