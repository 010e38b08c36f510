#pragma once

#include "platform/files/ReplacementFile.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOFileStream.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace Parvix {

// The most bytes the temporary file's name adds to the target's: a name that must fit the file
// system's limit with it is that much shorter.
inline constexpr std::size_t kMaxTemporarySuffixBytes = platform::kMaxTemporarySuffixBytes;

// A file replaced as a whole. What is written goes to a temporary file created exclusively beside
// the target; only commit puts it in the target's place, by a rename, so the target is at every
// moment either the file it was or the complete new one. A replacement that is discarded, fails,
// or is destroyed before its commit removes its temporary and leaves the target as it was.
class PXAtomicFileReplace {
public:
    PXAtomicFileReplace() = default;
    PXAtomicFileReplace(const PXAtomicFileReplace&) = delete;
    PXAtomicFileReplace& operator=(const PXAtomicFileReplace&) = delete;
    ~PXAtomicFileReplace();

    // Creates the temporary, open for writing in binary, after discarding any replacement in
    // progress: with the mode of the file it replaces (platform::createReplacement), so that the
    // commit changes who may read it no more than a write in place would. Status::FileReplaceFailed
    // when it cannot be created, also when a folder, a FIFO or a device stands where the target
    // would go (links followed), or a file that is read-only to this user (unwritableFileReason):
    // that shows here rather than at the commit, after the caller may have committed files that
    // belong with this one.
    [[nodiscard]] int begin(const PXFilePath& target);
    // The temporary's stream from begin until finish, else null. Owned by this object.
    PXIOStreamInf* stream() const { return m_stream.get(); }
    // Between begin and commit or discard.
    bool isActive() const { return m_temporary.has_value(); }

    // Puts what was written to the temporary on the disk itself, so that a commit that outlives
    // a crash never leaves the target short. Status::FileReplaceFailed without a replacement in
    // progress; else the sync status, a failure discarding the replacement.
    [[nodiscard]] int sync();
    // Closes the temporary, so that what was written is complete on disk (a full disk may show
    // only here). The close status; a failure discards the replacement.
    [[nodiscard]] int finish();
    // finish when still open, then the rename over the target: the close status, or
    // Status::FileReplaceFailed when the rename fails. A failure discards the replacement.
    [[nodiscard]] int commit();
    // Closes and removes the temporary; nothing without a replacement in progress.
    void discard();
    // The errno of the system call that failed the last begin or commit, kept from whatever ran
    // after it (the temporary's removal, say): EACCES for a refused target, 0 when none told one.
    int systemError() const { return m_error; }

private:
    [[nodiscard]] int closeStream();

    std::optional<PXFilePath> m_target;
    std::optional<PXFilePath> m_temporary;
    std::unique_ptr<PXIOFileStream> m_stream;
    int m_error = 0;
};

} // namespace Parvix
