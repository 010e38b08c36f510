#include "image/writer/PXIGeoFileImageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "support/path/PXFileSystem.h"

namespace Parvix {

PXIGeoFileImageWriter::~PXIGeoFileImageWriter() = default;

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
    // What a write that never ended left behind.
    m_outputFile.discard();
    m_createdOutput = false;
    m_outputError = 0;
    m_worldFileFailed = false;
    if (m_ownsStream) {
        const PXFilePath* path = outputPath();
        if (!path)
            return Status::NoOutput;
        if (!m_canWriteStreams) {
            m_createdOutput = !pathExists(*path);
        } else if (m_outputFile.begin(*path) != Status::Ok) {
            m_outputError = m_outputFile.systemError();
            return Status::OutputNotOpened;
        }
    }
    return outputStream() || outputPath() ? Status::Ok : Status::NoOutput;
}

int PXIGeoFileImageWriter::writeEnd() {
    if (m_outputFile.stream()) {
        if (const int status = m_outputFile.finish()) {
            (void)abortWrite();
            return status;
        }
    }
    // A write that is being given up only closes: abortWrite takes away what it made.
    if (isFailing())
        return Status::Ok;
    PXAtomicFileReplace worldFile;
    if (m_writeWorldFile && outputPath()) {
        if (const int status = prepareSceneWorldFile(worldFile)) {
            m_outputError = worldFile.systemError();
            m_worldFileFailed = true;
            (void)abortWrite();
            return status;
        }
    }
    // Both files are complete before either takes its place, so that any failure up to here
    // leaves the old pair. One window remains: when the world file cannot be renamed after the
    // image was, the new image stands beside the old world file. A rename of a file made a
    // moment ago in the same folder, over a file that is no folder, fails next to never.
    if (m_outputFile.isActive()) {
        if (const int status = m_outputFile.commit()) {
            m_outputError = m_outputFile.systemError();
            (void)abortWrite();
            return status;
        }
    }
    // From here on the new output is in place: a failed world file no longer takes it away.
    m_createdOutput = false;
    if (worldFile.isActive() && worldFile.commit() != Status::Ok) {
        m_outputError = worldFile.systemError();
        m_worldFileFailed = true;
        return Status::WorldFileNotWritten;
    }
    return Status::Ok;
}

int PXIGeoFileImageWriter::prepareSceneWorldFile(PXAtomicFileReplace& worldFile) const {
    const PXIGeoCoordinates* geo = image() ? image()->geoCoordinates() : nullptr;
    const PXIGeoCoordinates fallback;
    return statusOf([&] {
        return (geo ? *geo : fallback)
            .forScene(m_scene)
            .prepareWorldFile(*outputPath(), true, worldFile);
    });
}

int PXIGeoFileImageWriter::abortWrite() {
    m_outputFile.discard();
    if (m_createdOutput) {
        if (const PXFilePath* path = outputPath())
            (void)removeFile(*path);
        m_createdOutput = false;
    }
    return Status::Ok;
}

} // namespace Parvix
