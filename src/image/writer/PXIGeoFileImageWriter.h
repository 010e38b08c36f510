#pragma once

#include "image/writer/PXIImageWriter.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOStreamInf.h"

#include <memory>
#include <optional>

namespace Parvix {

// A writer whose output is a file (opened here as a stream, or by the subclass through the
// path when it cannot write streams) or a caller's stream, with an optional world file next to
// an output file. A failed write closes and deletes the output file and leaves no world file.
class PXIGeoFileImageWriter : public PXIImageWriter {
public:
    // canWriteStreams: the subclass writes to outputStream(), so the output may be a caller's
    // stream and a file is opened here.
    explicit PXIGeoFileImageWriter(bool canWriteStreams) : m_canWriteStreams(canWriteStreams) {}
    // Closes an owned stream that is still open; the file stays.
    ~PXIGeoFileImageWriter() override;

    // Keeps the scene and opens the output file "wb" when this writer owns the stream. 50011
    // without an output, 50004 when the file cannot be opened.
    [[nodiscard]] int writeBegin(const PXISceneRect& scene) override;
    // Closes and deletes an owned stream (a failed close aborts the write), then writes the
    // world file of the scene next to the output file when asked: 50005 when it cannot be
    // written, and the write is then aborted too. A caller's stream never gets a world file.
    [[nodiscard]] int writeEnd() override;
    // Closes an owned stream and deletes the output file.
    int abortWrite() override;

    // The output is this file; any stream is forgotten. 8 when the path cannot be copied.
    [[nodiscard]] virtual int setOutputFile(const PXFilePath& path);
    // setOutputFile with a path in the ANSI code page.
    [[nodiscard]] virtual int setOutputFileName(const char* path);
    // The output is the caller's stream (not owned); 50002 for a writer that cannot write
    // streams.
    [[nodiscard]] virtual int setOutputStream(PXIOStreamInf* stream);
    virtual void setWriteWorldFile(bool on) { m_writeWorldFile = on; }

    bool canWriteStreams() const { return m_canWriteStreams; }
    bool writesWorldFile() const { return m_writeWorldFile; }
    bool ownsStream() const { return m_ownsStream; }
    // Null when the output is not a file.
    const PXFilePath* outputPath() const;
    // The stream written to: the owned one between writeBegin and writeEnd, or the caller's.
    PXIOStreamInf* outputStream() const { return m_ownedStream ? m_ownedStream.get() : m_stream; }
    // The scene of the write in progress.
    const PXISceneRect& scene() const { return m_scene; }

private:
    [[nodiscard]] int writeSceneWorldFile();
    void closeOwnedStream();

    bool m_canWriteStreams;
    std::optional<PXFilePath> m_outputPath;
    std::unique_ptr<PXIOStreamInf> m_ownedStream;
    PXIOStreamInf* m_stream = nullptr;
    bool m_ownsStream = false;
    bool m_writeWorldFile = false;
    PXISceneRect m_scene;
};

} // namespace Parvix
