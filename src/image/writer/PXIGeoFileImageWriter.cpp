#include "image/writer/PXIGeoFileImageWriter.h"

#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"
#include "support/stream/PXStreamOperations.h"

namespace Parvix {

PXIGeoFileImageWriter::~PXIGeoFileImageWriter() {
    closeOwnedStream();
}

void PXIGeoFileImageWriter::closeOwnedStream() {
    (void)closeAndDeleteStream(m_ownedStream);
}

const PXFilePath* PXIGeoFileImageWriter::outputPath() const {
    return m_outputPath && m_outputPath->utf8Path() ? &*m_outputPath : nullptr;
}

int PXIGeoFileImageWriter::setOutputFile(const PXFilePath& path) {
    m_stream = nullptr;
    m_ownsStream = true;
    m_outputPath.reset();
    PXFilePath copy(path);
    if (path.utf8Path() && !copy.utf8Path())
        return Status::NoMemory;
    m_outputPath = std::move(copy);
    return Status::Ok;
}

int PXIGeoFileImageWriter::setOutputFileName(const char* path) {
    return setOutputFile(PXFilePath(path, PXPathAnsi));
}

int PXIGeoFileImageWriter::setOutputStream(PXIOStreamInf* stream) {
    if (!m_canWriteStreams)
        return Status::StreamOutputNotSupported;
    m_stream = stream;
    m_ownsStream = false;
    m_outputPath.reset();
    return Status::Ok;
}

int PXIGeoFileImageWriter::writeBegin(const PXISceneRect& scene) {
    m_scene = scene;
    // What a write that never ended left open.
    closeOwnedStream();
    if (m_ownsStream && m_canWriteStreams) {
        const PXFilePath* path = outputPath();
        if (!path)
            return Status::NoOutput;
        m_ownedStream = openFileStream(*path, "wb");
        if (!m_ownedStream)
            return Status::OutputNotOpened;
    }
    return outputStream() || outputPath() ? Status::Ok : Status::NoOutput;
}

int PXIGeoFileImageWriter::writeEnd() {
    if (m_ownedStream) {
        if (const int status = closeAndDeleteStream(m_ownedStream)) {
            (void)abortWrite();
            return status;
        }
    }
    // A write that is being given up gets no world file: it would outlive the deleted output
    // and replace the world file of an earlier save.
    if (isFailing() || !m_writeWorldFile || !outputPath())
        return Status::Ok;
    if (const int status = writeSceneWorldFile()) {
        (void)abortWrite();
        return status;
    }
    return Status::Ok;
}

int PXIGeoFileImageWriter::writeSceneWorldFile() {
    const PXIGeoCoordinates* geo = image() ? image()->geoCoordinates() : nullptr;
    const PXIGeoCoordinates fallback;
    try {
        return (geo ? *geo : fallback).forScene(m_scene).writeWorldFile(*outputPath(), true);
    } catch (const PXUtilException& e) {
        return e.status();
    }
}

int PXIGeoFileImageWriter::abortWrite() {
    closeOwnedStream();
    if (const PXFilePath* path = outputPath())
        (void)removeFile(*path);
    return Status::Ok;
}

} // namespace Parvix
