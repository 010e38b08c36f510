/*
 * Wraps one runtime FILE, owned by m_file and closed through fclose. setUp stores a path, a mode
 * and a URI without touching the disk. open converts the path to a native one and opens it through
 * platform::openFile, while adoptForWriting takes an existing descriptor instead. read and write
 * pass through turnTo, which issues the positioning call the runtime needs between reading and
 * writing; open and seek reset that direction. Failures keep errno in m_errno for lastError, and
 * readAt uses pread on the descriptor without moving the FILE's position.
 */
#include "support/stream/PXIOFileStream.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystem.h"
#include "platform/files/ReadableFile.h"
#include "support/path/PXFileSystem.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <sys/types.h>
#include <unistd.h>

namespace Parvix {

namespace {

// fseeko, ftello and pread take off_t; with it 64 bits wide, positions beyond 2 GiB pass through
// unchanged.
static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

// The open mode travels in a fixed field of at most this many characters.
constexpr std::size_t kMaxModeLength = 9;

// Maps the stream's origins to the C library's, and any other value to -1 so that seek can reject
// it.
int runtimeOrigin(int origin) {
    switch (origin) {
    case PXSeekBegin:
        return SEEK_SET;
    case PXSeekCurrent:
        return SEEK_CUR;
    case PXSeekEnd:
        return SEEK_END;
    default:
        return -1;
    }
}

} // namespace

PXIOFileStream::~PXIOFileStream() {
    (void)close();
}

int PXIOFileStream::setUp(const PXFilePath& path, const char* mode) {
    if (!path.utf8Path() || !mode)
        return Status::StreamArgument;
    (void)close();
    m_mode.reset();
    m_uri.reset();
    // The steps that allocate run inside statusOf, which gives back their status. The copied path
    // is checked for a text again, and a copy without one reports NoMemory.
    const int status = statusOf([&] {
        m_path = path;
        if (!m_path.utf8Path())
            return Status::NoMemory;
        m_mode.emplace(mode);
        std::string uri = path.isAbsolute() ? "file://" : "";
        uri += path.utf8Path();
        backslashesToSlashesInString(uri);
        m_uri = std::move(uri);
        return Status::Ok;
    });
    // Mode and URI are cleared on failure, so that open answers StreamNotSetUp instead of working
    // from half a setup.
    if (status != Status::Ok) {
        m_mode.reset();
        m_uri.reset();
        return status;
    }
    return Status::Ok;
}

int PXIOFileStream::setUpFromAnsiPath(const char* path, const char* mode) {
    if (!path || !mode)
        return Status::StreamArgument;
    return setUp(PXFilePath(path, PXPathAnsi), mode);
}

int PXIOFileStream::open() {
    if (m_file)
        return Status::StreamState;
    if (!m_mode || !m_path.utf8Path())
        return Status::StreamNotSetUp;
    const auto native = nativeFilePath(m_path);
    // A mode longer than kMaxModeLength cannot fit in the fixed field, so it fails here instead of
    // being cut short.
    if (!native || m_mode->size() > kMaxModeLength)
        return Status::Failure;
    platform::ReadRefusal why;
    // openFile fills why when it refuses; readRefusalStatus turns that into the status the caller
    // sees.
    m_file.reset(platform::openFile(native->c_str(), m_mode->c_str(), &why));
    if (!m_file)
        return readRefusalStatus(why);
    // A newly opened file has had no transfer yet, so the first read or write needs no positioning
    // call.
    m_transfer = Transfer::Positioned;
    m_errno = 0;
    return Status::Ok;
}

int PXIOFileStream::adoptForWriting(platform::FileDescriptor fd, const PXFilePath& path) {
    if (const int status = setUp(path, "wb"))
        return status;
    // fd is released only after fdopen succeeds, because the FILE then owns the descriptor; on
    // failure fd still owns it.
    m_file.reset(::fdopen(fd.get(), "wb"));
    if (!m_file)
        return Status::Failure;
    (void)fd.release();
    m_transfer = Transfer::Positioned;
    m_errno = 0;
    return Status::Ok;
}

int PXIOFileStream::close() {
    if (!m_file)
        return Status::Ok;
    // m_file is released before fclose runs, so it is null whatever fclose answers, and the
    // FileCloser never closes the same FILE again.
    return std::fclose(m_file.release()) == 0 ? Status::Ok : Status::Failure;
}

int PXIOFileStream::sync() {
    if (!m_file)
        return Status::StreamState;
    // fflush moves the runtime's buffer to the system and fsync moves the system's buffers to the
    // disk. When fflush fails, fsync is not attempted.
    if (std::fflush(m_file.get()) != 0 || ::fsync(::fileno(m_file.get())) != 0) {
        m_errno = errno;
        return Status::Failure;
    }
    return Status::Ok;
}

void PXIOFileStream::turnTo(Transfer direction) {
    // A seek to the current place moves nothing, but it meets the C rule that input may not follow
    // output, nor output follow input, without a positioning or flush call between them.
    if (m_transfer != Transfer::Positioned && m_transfer != direction)
        (void)fseeko(m_file.get(), 0, SEEK_CUR);
    m_transfer = direction;
}

std::uint32_t PXIOFileStream::read(void* buffer, std::uint32_t count) {
    if (!m_file)
        return 0;
    turnTo(Transfer::Reading);
    // errno is cleared first so that a failure which sets no errno leaves m_errno at 0, which
    // lastError then reports as Status::Failure.
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, count, m_file.get());
    // A short read at the end of the file sets no error indicator and is not recorded; atEnd tells
    // the end apart from a failure.
    if (got < count && std::ferror(m_file.get()))
        m_errno = errno;
    return static_cast<std::uint32_t>(got);
}

std::uint32_t PXIOFileStream::write(const void* buffer, std::uint32_t count) {
    if (!m_file)
        return 0;
    turnTo(Transfer::Writing);
    errno = 0;
    const std::size_t put = std::fwrite(buffer, 1, count, m_file.get());
    if (put < count)
        m_errno = errno;
    return static_cast<std::uint32_t>(put);
}

int PXIOFileStream::seek(std::int64_t offset, int origin) {
    // The pending direction is cleared on every path, a bad origin included.
    m_transfer = Transfer::Positioned;
    const int whence = runtimeOrigin(origin);
    if (whence < 0)
        return Status::StreamArgument;
    if (!m_file)
        return Status::StreamState;
    if (fseeko(m_file.get(), static_cast<off_t>(offset), whence) != 0) {
        m_errno = errno;
        return Status::Failure;
    }
    return Status::Ok;
}

std::uint32_t PXIOFileStream::readAt(std::uint64_t position, void* buffer, std::uint32_t count) {
    // A position beyond the range of off_t answers 0 bytes, like a read at the end.
    if (!m_file || position > std::uint64_t(std::numeric_limits<off_t>::max()))
        return 0;
    // Buffered writes are flushed first so that pread sees them. Buffered reads need nothing,
    // since pread goes to the file itself and leaves the FILE's buffer and position alone.
    if (m_transfer == Transfer::Writing && std::fflush(m_file.get()) != 0) {
        m_errno = errno;
        return 0;
    }
    const int descriptor = ::fileno(m_file.get());
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t got = 0;
    while (got < count) {
        // pread may return fewer bytes than asked, so the loop goes on from position + got. An
        // interrupted call is retried, an error stops with the bytes already read, and 0 marks the
        // end of the file.
        const ssize_t step =
            ::pread(descriptor, out + got, count - got, static_cast<off_t>(position + got));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0) {
            m_errno = errno;
            break;
        }
        if (step == 0)
            break;
        got += static_cast<std::uint32_t>(step);
    }
    return got;
}

std::int64_t PXIOFileStream::tell() {
    if (!m_file)
        return -1;
    // ftello answers -1 on failure, which is the interface's "no position".
    return ftello(m_file.get());
}

bool PXIOFileStream::atEnd() {
    // A closed stream counts as being at its end.
    return !m_file || std::feof(m_file.get());
}

int PXIOFileStream::lastError() {
    if (!m_file)
        return Status::StreamState;
    if (!std::ferror(m_file.get()))
        return Status::Ok;
    // The indicator may be set by a failure that left errno at 0; report a failure all the same.
    return m_errno != 0 ? m_errno : Status::Failure;
}

const char* PXIOFileStream::uri() {
    // When setUp could not build the URI, the path's text is used instead.
    return m_uri ? m_uri->c_str() : m_path.utf8Path();
}

bool PXIOFileStream::identity(platform::FileIdentity& out) {
    return platform::fileIdentityOf(m_file.get(), out);
}

std::unique_ptr<PXIOStreamInf> PXIOFileStream::clone() {
    std::unique_ptr<PXIOFileStream> copy(new (std::nothrow) PXIOFileStream());
    // A stream that was never set up has no mode, so setUp refuses it and the clone is null.
    if (!copy || copy->setUp(m_path, m_mode ? m_mode->c_str() : nullptr) != Status::Ok)
        return nullptr;
    return copy;
}

std::unique_ptr<PXIOFileStream> openFileStream(const PXFilePath& path, const char* mode) {
    std::unique_ptr<PXIOFileStream> stream(new (std::nothrow) PXIOFileStream());
    if (!stream || stream->setUp(path, mode) != Status::Ok || stream->open() != Status::Ok)
        return nullptr;
    return stream;
}

} // namespace Parvix
