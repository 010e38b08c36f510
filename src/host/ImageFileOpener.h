#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageStage.h"

#include <cstddef>
#include <string>

namespace Parvix::host {

// Whether a local image file can be read at all, before any reader sees it: 0, or
// Status::ImageFileMissing, ImageFileNotRegular, ImageFilePermission or ImageFileEmpty, so that a
// person is told what is wrong with the file rather than that its format is unknown.
[[nodiscard]] int checkImageFile(const std::string& path);

// The first `count` bytes of the file at `path`, or as many as it has; none when it is no regular
// file or cannot be read (platform::openForReading).
std::string fileHead(const std::string& path, std::size_t count);

// What a file's first bytes say it is.
enum class FileKind { Unknown, Tiff, Jpeg, Png, Bmp, Jpeg2000, Wavix };
FileKind fileKindOf(const std::string& path);

// Opens a TIFF, JPEG, PNG, BMP or JPEG 2000 (JP2, JPX, raw codestream) file with the reader its
// first bytes name, using its world file when there is one. Status::ImageFormatUnknown for other
// files; else the reader's status. When the reader failed and its library said why in words of
// its own (libtiff does), they go to `libraryText`.
[[nodiscard]] int openImageFile(const std::string& path, StageRef<PXIImageStage>& image,
                                std::string* libraryText = nullptr);

} // namespace Parvix::host
