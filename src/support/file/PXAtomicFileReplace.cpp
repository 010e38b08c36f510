/*
 * Writes a replacement for a target file into a temporary created beside it and renames it over
 * the target only on commit. begin makes the temporary and its stream; sync and finish flush and
 * close the stream; commit closes it if still open, then renames. discard, run by the destructor,
 * by begin and on every failure, closes and removes the temporary, so the target stays as it was.
 * m_temporary marks a replacement in progress, while m_stream lives only until finish.
 */
#include "support/file/PXAtomicFileReplace.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/ReplacementFile.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace Parvix {

int PXAtomicFileReplace::closeStream() {
    if (!m_stream)
        return Status::Ok;
    // The stream is dropped even when close fails, so a repeat call answers Ok.
    const int status = m_stream->close();
    m_stream.reset();
    return status;
}

PXAtomicFileReplace::~PXAtomicFileReplace() {
    discard();
}

int PXAtomicFileReplace::begin(const PXFilePath& target) {
    // Any earlier temporary is removed before its paths are replaced.
    discard();
    m_error = 0;
    const std::optional<std::string> native = nativeFilePath(target);
    // A rename cannot replace a folder, would take a FIFO or a device away, and would replace a
    // file that is read-only to this user.
    if (!native || !platform::unwritableFileReason(*native).empty()) {
        m_error = native ? EACCES : 0;
        return Status::FileReplaceFailed;
    }
    return statusOf([&] {
        PXFilePath targetCopy(target);
        if (!targetCopy.utf8Path())
            return Status::NoMemory;
        std::string name;
        platform::FileDescriptor fd = platform::createReplacement(*native, name);
        if (!fd) {
            m_error = errno;
            return Status::FileReplaceFailed;
        }
        PXFilePath temporary(name.c_str(), PXPathUtf8);
        auto stream = std::make_unique<PXIOFileStream>();
        if (!temporary.utf8Path() ||
            stream->adoptForWriting(std::move(fd), temporary) != Status::Ok) {
            ::unlink(name.c_str());
            return Status::FileReplaceFailed;
        }
        m_target.emplace(std::move(targetCopy));
        m_temporary.emplace(std::move(temporary));
        m_stream = std::move(stream);
        return Status::Ok;
    });
}

int PXAtomicFileReplace::sync() {
    if (!m_stream)
        return Status::FileReplaceFailed;
    if (const int status = m_stream->sync()) {
        discard();
        return status;
    }
    return Status::Ok;
}

int PXAtomicFileReplace::finish() {
    if (const int status = closeStream()) {
        discard();
        return status;
    }
    return Status::Ok;
}

int PXAtomicFileReplace::commit() {
    if (!m_temporary)
        return Status::FileReplaceFailed;
    if (const int status = finish())
        return status;
    const auto from = nativeFilePath(*m_temporary);
    const auto to = nativeFilePath(*m_target);
    if (!from || !to || std::rename(from->c_str(), to->c_str()) != 0) {
        // errno is read before discard, whose removal may change it.
        m_error = from && to ? errno : 0;
        discard();
        return Status::FileReplaceFailed;
    }
    // Cleared so a later discard or the destructor removes nothing.
    m_temporary.reset();
    m_target.reset();
    return Status::Ok;
}

void PXAtomicFileReplace::discard() {
    (void)closeStream();
    if (m_temporary)
        (void)removeFile(*m_temporary);
    m_temporary.reset();
    m_target.reset();
}

} // namespace Parvix
