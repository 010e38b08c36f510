/*
 * Creates and initialises the JPEG 2000 stage manager and builds its JPCReader stages.
 * Initialisation records the source once, owned or borrowed, and installs the manager's warning
 * and error handlers in the kit. It then sizes a per-codestream options table and builds and drops
 * one reader per codestream, so an unreadable codestream fails at initialisation. Later
 * createStage calls build readers from the stored options. Each reader gets a fresh metadata
 * database filled from the source's UUID boxes.
 */
#include "formats/jpeg2000/Jpeg2000ReaderManager.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "formats/jpeg2000/Jpeg2000Metadata.h"
#include "image/metadata/PXIMetadataDatabase.h"

#include <new>

namespace Parvix {

StageRef<Jpeg2000ReaderManager> Jpeg2000ReaderManager::create() {
    // The nothrow new yields null when allocation fails, so the returned reference can be empty
    // and callers must test it.
    return StageRef<Jpeg2000ReaderManager>::adopt(new (std::nothrow) Jpeg2000ReaderManager);
}

Jpeg2000ReaderManager::~Jpeg2000ReaderManager() = default;

int Jpeg2000ReaderManager::initialize(std::unique_ptr<Jpeg2000ReaderSource> source) {
    if (!source)
        return Status::NullArgument;
    // A second initialize is refused before ownership is taken, so the source passed in goes with
    // the argument when this call returns.
    if (m_source != nullptr)
        return Status::JP2ManagerInitialized;
    m_ownedSource = std::move(source);
    // Every other method uses m_source; m_ownedSource only keeps an owned source alive for as long
    // as the manager.
    m_source = m_ownedSource.get();
    return initializeWith(*m_source);
}

int Jpeg2000ReaderManager::initialize(Jpeg2000ReaderSource& source) {
    if (m_source != nullptr)
        return Status::JP2ManagerInitialized;
    m_source = &source;
    return initializeWith(source);
}

int Jpeg2000ReaderManager::initializeWith(Jpeg2000ReaderSource& source) {
    // Handlers and options are made inside statusOfVoid, so an allocation failure becomes a status
    // before the kit is given any handler.
    if (const int status = statusOfVoid([&] {
            m_warnings = std::make_shared<J2KErrorHandler>(J2KErrorHandler::Ignore);
            m_errors = std::make_shared<J2KErrorHandler>(J2KErrorHandler::Fail);
            // Any options set before this call are overwritten, so each codestream starts at
            // persistent true and rate -1.
            m_options.assign(std::size_t(source.codestreamCount()), Options{});
        }))
        return status;
    jp2kit::customizeWarnings(m_warnings);
    jp2kit::customizeErrors(m_errors);
    setNumStages(std::uint32_t(source.codestreamCount()));
    // Each trial reader is released at the end of its iteration; only its status matters, and the
    // first failing codestream ends initialisation.
    for (int i = 0; i < source.codestreamCount(); ++i) {
        StageRef<JPCReader> reader;
        if (const int status = createReader(i, m_options[std::size_t(i)].persistent,
                                            m_options[std::size_t(i)].rate, reader))
            return status;
    }
    return Status::Ok;
}

int Jpeg2000ReaderManager::setCodestreamOptions(int index, bool persistent, float rate) {
    // An index out of range is ignored and still answers Ok; before initialize the table is empty,
    // so every call is ignored.
    if (index >= 0 && std::size_t(index) < m_options.size())
        m_options[std::size_t(index)] = Options{persistent, rate};
    return Status::Ok;
}

int Jpeg2000ReaderManager::createStage(std::uint32_t index, PXIImageStage*& stage) {
    stage = nullptr;
    // This test also answers JP2CodestreamIndex before initialize, since m_options is then empty.
    if (index >= m_options.size())
        return Status::JP2CodestreamIndex;
    StageRef<JPCReader> reader;
    const Options& options = m_options[index];
    if (const int status = createReader(int(index), options.persistent, options.rate, reader))
        return status;
    stage = reader.detach();
    return Status::Ok;
}

int Jpeg2000ReaderManager::createReader(int index, bool persistent, float rate,
                                        StageRef<JPCReader>& reader) {
    reader.reset();
    if (m_source == nullptr)
        return Status::JP2CodestreamIndex;
    PXIMetadataDatabase metadata;
    // A raw codestream has no boxes, so the three UUID lookups are skipped and the reader gets an
    // empty database.
    if (!m_source->boxes().empty()) {
        // A box that cannot be read leaves its metadata out; the image still opens.
        (void)addClassicalMetadata(*m_source, metadata);
        (void)addMsigMetadata(*m_source, metadata);
        (void)addGeoJp2Metadata(*m_source, metadata);
    }
    StageRef<JPCReader> made = JPCReader::create();
    if (!made)
        return Status::NoMemory;
    if (const int status = made->initialize(this, *m_source, index, persistent, rate, &metadata))
        return status;
    reader = std::move(made);
    return Status::Ok;
}

} // namespace Parvix
