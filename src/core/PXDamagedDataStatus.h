#pragma once

#include "core/PXStatus.h"

namespace Parvix {

// Whether a status says that a Wavix or JPEG 2000 file read was cut short or damaged: it ends
// early, a part it points to is not there, or what it holds cannot be (a marker, a section, a
// box or a code that no such file has), down to a file that is empty. What such a status leaves
// out is what another copy of the same file might hold. A failure for any other reason is none of
// these: a password not given or wrong (Status::LockNoKey, LockWrongPassword, LockRecordLocked),
// a kind of image, samples or a version the viewer does not show, memory or a setting's limit,
// a time limit, a cancel, a server's answer.
constexpr bool isDamagedDataStatus(int status) {
    switch (status) {
    // WX3 and WX4 containers, and the WX2 images inside them.
    case Status::WX3ShortRead:
    case Status::WX3InfoHeaderFlags:
    case Status::WX3Unsupported:
    case Status::WX3NotFound:
    case Status::WX3BadState:
    case Status::WavixMetadataUnreachable:
    case Status::WavixShortStream:
    case Status::WavixDatabaseException:
    case Status::WX2CodeBlockMarker:
    case Status::WX2UndefinedCode:
    case Status::WX2ShortRead:
    case Status::WX2SeekFailed:
    case Status::WX2BadMagic:
    case Status::WX2BadHeader:
    case Status::WX2BadSection:
    case Status::WX2ExtentOverflow:
    // JPEG 2000 files: their boxes and codestreams.
    case Status::JP2KitError:
    case Status::JP2ClaimUnbacked:
    case Status::JP2BoxNotRead:
    case Status::JP2ProgressionOrder:
    case Status::JP2FileNotOpened:
    case Status::JP2NotJpeg2000:
    case Status::JP2NoCodestream:
    case Status::JP2MsigNotParsed:
        return true;
    default:
        return false;
    }
}

} // namespace Parvix
