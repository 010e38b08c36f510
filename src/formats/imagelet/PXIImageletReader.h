#pragma once

#include "core/StageRef.h"
#include "image/stage/PXIImageReader.h"
#include "support/download/PXIDownloader.h"
#include "support/path/PXFilePath.h"
#include "support/url/PXUrl.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Parvix {

// Format codes of the pictures an image server renders.
namespace ImageletFormat {
inline constexpr int Jpeg = 0;
inline constexpr int Png = 1;
inline constexpr int Tiff = 2;
inline constexpr int PngAlso = 3;
inline constexpr int Bmp = 5;
} // namespace ImageletFormat

// A remote image whose scenes a server renders as pictures ("imagelets"): one picture per view,
// fetched afresh each time and decoded by the reader of its format.
class PXIImageletReader : public PXIImageReader {
public:
    class Delegate;

    static StageRef<PXIImageletReader> create();
    ~PXIImageletReader() override;

    // Retains the delegate, keeps the downloader (which must outlive the reader) and the format
    // code, and takes the delegate's image properties.
    [[nodiscard]] int initialize(Delegate* delegate, PXIDownloader* downloader, int formatCode);

    // The time each picture's download may take (the user's DownloadTimeLimit); 0, as at first,
    // for none. Set from any thread.
    void setTimeLimit(std::chrono::seconds limit);

    // Asks the server for the scene's picture, bypassing the cache, and gives the cached file,
    // within the time limit. The URL asked is kept for removal from the cache once the scene's
    // read ends.
    [[nodiscard]] int fetchScene(const PXISceneRect& scene, PXFilePath& path);
    // A reader of the format's class for the file, world file included.
    // Status::ImageletFormatUnknown for a code of no reader.
    [[nodiscard]] static int openFetched(int formatCode, const PXFilePath& path,
                                         StageRef<PXIImageReader>& reader);

    const char* sourceName() const override;
    [[nodiscard]] int decodeBegin(const PXIPixel& requested, const PXISceneRect& scene) override;
    [[nodiscard]] int decodeStrip(PXIBandBuffer& strip, const PXISceneRect& stripScene) override;
    int decodeEnd() override;

private:
    PXIImageletReader() : PXIImageReader(false) {}

    // The inner reader's end status; the fetched picture leaves the cache.
    int closeScene();

    StageRef<Delegate> m_delegate;
    PXIDownloader* m_downloader = nullptr;
    int m_formatCode = ImageletFormat::Jpeg;
    std::string m_sourceName;
    StageRef<PXIImageReader> m_inner;
    PXISceneRect m_scene;
    std::optional<PXUrl> m_fetchedUrl;
    std::atomic<std::int64_t> m_timeLimitSeconds{0};
};

// What the imagelet reader needs of the remote image: its properties, and the request URL of a
// scene.
class PXIImageletReader::Delegate : public PXIImage {
public:
    // The URL that renders the scene as a picture of the format code.
    [[nodiscard]] virtual int makeRequest(const PXISceneRect& scene, int formatCode,
                                          PXUrl& url) const = 0;
};

} // namespace Parvix
