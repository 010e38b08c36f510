#include "host/ImageFileOpener.h"

#include "core/PXStatus.h"
#include "formats/OpenFileReader.h"
#include "formats/bmp/BMPImageReader.h"
#include "formats/jpeg/JpegImageReader.h"
#include "formats/jpeg2000/GMLJP2ReaderManager.h"
#include "formats/jpeg2000/Jpeg2000ReaderStreamSource.h"
#include "formats/png/PNGImageReader.h"
#include "formats/tiff/TIFFImageReader.h"
#include "platform/files/ReadableFile.h"
#include "support/path/PXFilePath.h"
#include "wavix/reader/WavixImageReader.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace Parvix::host {

int checkImageFile(const std::string& path) {
    // Opened, not just looked at: the answer is what a reader will meet.
    platform::ReadRefusal why;
    const platform::FileDescriptor fd = platform::openForReading(path.c_str(), why);
    if (!fd) {
        if (why.notRegular())
            return Status::ImageFileNotRegular;
        return why.error == EACCES || why.error == EPERM ? Status::ImageFilePermission
                                                         : Status::ImageFileMissing;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return Status::ImageFileMissing;
    return info.st_size == 0 ? Status::ImageFileEmpty : Status::Ok;
}

std::string fileHead(const std::string& path, std::size_t count) {
    std::string head;
    platform::ReadRefusal why;
    (void)platform::readFileHead(path.c_str(), count, head, why);
    return head;
}

FileKind fileKindOf(const std::string& path) {
    const std::string head = fileHead(path, 8);
    const auto starts = [&](std::initializer_list<unsigned char> bytes) {
        return head.size() >= bytes.size() &&
               std::memcmp(head.data(), bytes.begin(), bytes.size()) == 0;
    };
    // Classic and big TIFF, either byte order.
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
        starts({'M', 'M', 0, 43}))
        return FileKind::Tiff;
    if (starts({0xFF, 0xD8, 0xFF}))
        return FileKind::Jpeg;
    if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}))
        return FileKind::Png;
    if (starts({'B', 'M'}))
        return FileKind::Bmp;
    // The JP2 signature box's start, or a raw codestream's SOC and SIZ markers.
    if (starts({0, 0, 0, 12, 'j', 'P', ' ', ' '}) || starts({0xFF, 0x4F, 0xFF, 0x51}))
        return FileKind::Jpeg2000;
    // Every Wavix generation (WX2, WX3, WX4) opens with the same magic.
    if (starts({'w', 'a', 'v', 'x'}))
        return FileKind::Wavix;
    return FileKind::Unknown;
}

namespace {

// The first codestream of a JP2, JPX or raw codestream file, its world file read too.
int openJpeg2000File(const PXFilePath& file, StageRef<PXIImageStage>& image) {
    auto source = std::make_unique<Jpeg2000ReaderStreamSource>();
    if (const int status = source->openFile(file, true))
        return status;
    const StageRef<GMLJP2ReaderManager> manager = GMLJP2ReaderManager::create();
    if (!manager)
        return Status::NoMemory;
    if (const int status = manager->initialize(std::move(source)))
        return status;
    PXIImageStage* stage = nullptr;
    if (const int status = manager->createStage(0, stage))
        return status;
    image = StageRef<PXIImageStage>::adopt(stage);
    return Status::Ok;
}

// A TIFF reader keeps libtiff's words for its failure, which the status alone does not carry.
int openTiffFile(const PXFilePath& file, StageRef<PXIImageStage>& image, std::string* libraryText) {
    StageRef<TIFFImageReader> reader = TIFFImageReader::create();
    if (!reader)
        return Status::NoMemory;
    if (const int status = reader->initialize(file, true)) {
        if (libraryText)
            *libraryText = reader->libraryMessage();
        return status;
    }
    image.assign(reader.get());
    return Status::Ok;
}

// As the plug-in opens a Wavix file: with its world file, memory option 1 (the default model,
// partial for large containers), stream option 3 (the stream closed between reads).
int openWavixFile(const PXFilePath& file, StageRef<PXIImageStage>& image) {
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    if (!reader)
        return Status::NoMemory;
    if (const int status = reader->openFile(file, true, 1, 3))
        return status;
    image.assign(reader.get());
    return Status::Ok;
}

} // namespace

int openImageFile(const std::string& path, StageRef<PXIImageStage>& image,
                  std::string* libraryText) {
    const PXFilePath file(path.c_str(), PXPathUtf8);
    switch (fileKindOf(path)) {
    case FileKind::Tiff:
        return openTiffFile(file, image, libraryText);
    case FileKind::Jpeg:
        return openFileReader<JpegImageReader>(file, image);
    case FileKind::Png:
        return openFileReader<PNGImageReader>(file, image);
    case FileKind::Bmp:
        return openFileReader<BMPImageReader>(file, image);
    case FileKind::Jpeg2000:
        return openJpeg2000File(file, image);
    case FileKind::Wavix:
        return openWavixFile(file, image);
    case FileKind::Unknown:
        break;
    }
    return Status::ImageFormatUnknown;
}

} // namespace Parvix::host
