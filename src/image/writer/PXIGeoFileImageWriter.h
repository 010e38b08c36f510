#pragma once

#include "image/writer/PXIImageWriter.h"
#include "support/file/PXAtomicFileReplace.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOStreamInf.h"

#include <optional>

namespace Parvix {

// A writer whose output is a file (written here through a stream, or by the subclass through
// the path when it cannot write streams) or a caller's stream, with an optional world file next
// to an output file. A file written through a stream replaces the output file, and the world
// file its own, only when the whole write has succeeded: a failed write leaves both as they were.
class PXIGeoFileImageWriter : public PXIImageWriter {
public:
    // canWriteStreams: the subclass writes to outputStream(), so the output may be a caller's
    // stream and a file is written here.
    explicit PXIGeoFileImageWriter(bool canWriteStreams) : m_canWriteStreams(canWriteStreams) {}
    // An unfinished write is dropped; the output file stays as it was.
    ~PXIGeoFileImageWriter() override;

    // Keeps the scene; when this writer owns the stream, opens a new file that will replace the
    // output file. Status::NoOutput without an output, Status::OutputNotOpened when the file
    // cannot be made.
    [[nodiscard]] int writeBegin(const PXISceneRect& scene) override;
    // Closes an owned stream (a failed close aborts the write) and makes the world file of the
    // scene when asked (Status::WorldFileNotWritten when it cannot be written, and the write is
    // then aborted too); then the new output file and world file take the place of the old
    // ones (Status::FileReplaceFailed when the output file cannot). A caller's stream never gets
    // a world file.
    [[nodiscard]] int writeEnd() override;
    // Drops what the write made: the new file of an owned stream, or the output file that a
    // subclass writing by path created. A file that was there before the write stays.
    int abortWrite() override;

    // The output is this file; any stream is forgotten. Status::NoMemory when the path cannot
    // be copied.
    [[nodiscard]] virtual int setOutputFile(const PXFilePath& path);
    // setOutputFile with a path in the ANSI code page.
    [[nodiscard]] virtual int setOutputFileName(const char* path);
    // The output is the caller's stream (not owned); Status::StreamOutputNotSupported for a
    // writer that cannot write streams.
    [[nodiscard]] virtual int setOutputStream(PXIOStreamInf* stream);
    virtual void setWriteWorldFile(bool on) { m_writeWorldFile = on; }

    bool canWriteStreams() const { return m_canWriteStreams; }
    bool writesWorldFile() const { return m_writeWorldFile; }
    bool ownsStream() const { return m_ownsStream; }
    // Null when the output is not a file.
    const PXFilePath* outputPath() const;
    // The stream written to: the owned one between writeBegin and writeEnd, or the caller's.
    PXIOStreamInf* outputStream() const { return m_ownsStream ? m_outputFile.stream() : m_stream; }
    // The scene of the write in progress.
    const PXISceneRect& scene() const { return m_scene; }
    // The errno that stopped the last write's output file, or its world file (worldFileFailed),
    // from being made or put in place; 0 when no system call told why.
    int outputError() const { return m_outputError; }
    bool worldFileFailed() const { return m_worldFileFailed; }

private:
    [[nodiscard]] int prepareSceneWorldFile(PXAtomicFileReplace& worldFile) const;

    bool m_canWriteStreams;
    std::optional<PXFilePath> m_outputPath;
    // The new output file of the write in progress, while this writer owns the stream.
    PXAtomicFileReplace m_outputFile;
    // A subclass that writes by path brought the output file into being in this write.
    bool m_createdOutput = false;
    PXIOStreamInf* m_stream = nullptr;
    bool m_ownsStream = false;
    bool m_writeWorldFile = false;
    PXISceneRect m_scene;
    int m_outputError = 0;
    bool m_worldFileFailed = false;
};

} // namespace Parvix
