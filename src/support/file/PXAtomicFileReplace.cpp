#include "support/file/PXAtomicFileReplace.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "platform/files/FileSystem.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOFileStream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Parvix {

namespace {

// Tries at a fresh temporary name when another writer holds the one chosen.
constexpr int kTemporaryNameTries = 16;

// ".tmp", the ticks (at most 20 digits) and the counter (at most 10): kMaxTemporarySuffixBytes.
std::string temporarySuffix() {
    static std::atomic<std::uint32_t> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return ".tmp" + std::to_string(static_cast<unsigned long long>(ticks)) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

} // namespace

int PXAtomicFileReplace::closeStream() {
    if (!m_stream)
        return Status::Ok;
    const int status = m_stream->close();
    m_stream.reset();
    return status;
}

PXAtomicFileReplace::~PXAtomicFileReplace() {
    discard();
}

int PXAtomicFileReplace::begin(const PXFilePath& target) {
    discard();
    // A rename cannot replace a folder, and would take a FIFO or a device away.
    const std::optional<std::string> native = nativeFilePath(target);
    if (!native || !platform::unwritableFileReason(*native).empty())
        return Status::FileReplaceFailed;
    return statusOf([&] {
        PXFilePath targetCopy(target);
        if (!targetCopy.utf8Path())
            return Status::NoMemory;
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            const std::string name = target.utf8Path() + temporarySuffix();
            PXFilePath temporary(name.c_str(), PXPathUtf8);
            if (!temporary.utf8Path())
                return Status::NoMemory;
            // "x": never open a file that someone else is writing.
            std::unique_ptr<PXIOFileStream> stream = openFileStream(temporary, "wbx");
            if (!stream) {
                if (pathExists(temporary))
                    continue;
                return Status::FileReplaceFailed;
            }
            m_target.emplace(std::move(targetCopy));
            m_temporary.emplace(std::move(temporary));
            m_stream = std::move(stream);
            return Status::Ok;
        }
        return Status::FileReplaceFailed;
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
        discard();
        return Status::FileReplaceFailed;
    }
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
