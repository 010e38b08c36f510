#pragma once

#include "support/path/PXFilePath.h"
#include "support/stream/PXIOStreamInf.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace Parvix {

namespace platform {
class FileDescriptor;
struct FileIdentity;
} // namespace platform

// A file on disk through the runtime library's buffered files: set up with a path and a mode
// ("rb" for readers, "wb" for writers), then opened. It may be closed and opened again, and set
// up again at any time (which closes it first).
class PXIOFileStream : public PXIOStreamInf {
public:
    PXIOFileStream() = default;
    ~PXIOFileStream() override;

    // Status::StreamArgument for a null path or mode (an empty path is taken and fails at open),
    // Status::NoMemory when memory runs out, else 0. The uri is "file://" and the text for an
    // absolute path, the text alone otherwise, with every backslash turned into a slash.
    [[nodiscard]] int setUp(const PXFilePath& path, const char* mode);
    // setUp with a path in the ANSI code page; Status::StreamArgument when either text is null.
    [[nodiscard]] int setUpFromAnsiPath(const char* path, const char* mode);

    // Takes `fd`, a file open for writing, as this stream's open file, set up with `path` and
    // mode "wb". Status::Failure when the runtime cannot take it (the descriptor is closed);
    // setUp's statuses.
    [[nodiscard]] int adoptForWriting(platform::FileDescriptor fd, const PXFilePath& path);

    bool atEnd() override;
    bool isOpened() override { return m_file != nullptr; }
    // Status::StreamState when open already, Status::StreamNotSetUp before setUp,
    // Status::Failure when the file cannot be opened. A mode that only reads opens a regular file
    // alone (platform::openForReading): what else stands there is told by its status
    // (Status::FileIsFifo, say), found without waiting on a FIFO or reading a device.
    [[nodiscard]] int open() override;
    // Status::Failure when the runtime library reports a failed close; the stream is closed
    // either way.
    int close() override;
    // Hands what is written to the disk itself, past the runtime's and the system's buffers, so
    // that the file survives a crash. Status::StreamState when not open, Status::Failure when
    // the system refuses.
    [[nodiscard]] int sync();
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    // Status::StreamArgument for a bad origin, Status::StreamState when not open,
    // Status::Failure when the seek fails.
    [[nodiscard]] int seek(std::int64_t offset, int origin) override;
    std::int64_t tell() override;
    // A positional read of the file itself: the stream's position and its buffered bytes stay as
    // they are, so readers on several threads may share one open file. Bytes written through the
    // stream are handed to the file first.
    std::uint32_t readAt(std::uint64_t position, void* buffer, std::uint32_t count) override;
    // The identity of the open file; false when the stream is closed or the system cannot tell.
    bool identity(platform::FileIdentity& out);
    // A new stream set up with the same path and mode, not opened.
    std::unique_ptr<PXIOStreamInf> clone() override;
    // Status::StreamState when not open; the error number of the failed call while the file's
    // error indicator is set; else 0.
    int lastError() override;
    const char* uri() override;

private:
    // The runtime library needs a positioning call between a read and a write on one file; the
    // direction of the last transfer says when one is due.
    enum class Transfer { Positioned, Reading, Writing };
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void turnTo(Transfer direction);

    std::unique_ptr<std::FILE, FileCloser> m_file;
    Transfer m_transfer = Transfer::Positioned;
    PXFilePath m_path;
    std::optional<std::string> m_mode;
    std::optional<std::string> m_uri;
    int m_errno = 0;
};

// A new file stream set up with the path and mode and opened; null when either step fails.
std::unique_ptr<PXIOFileStream> openFileStream(const PXFilePath& path, const char* mode);

} // namespace Parvix
