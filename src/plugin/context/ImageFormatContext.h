#pragma once

#include "image/stage/PXIImageStage.h"
#include "image/stage/PXIImagelet.h"

#include <chrono>

namespace Parvix {

class PluginPrompts;
class WvxletImageReader;

// The kinds of image source the plug-in opens: what the routing answers and the factory makes.
enum FormatContextType : int {
    FormatContextNone = 0,
    FormatContextWavix = 1,       // Wavix file or whole download
    FormatContextWvxlet = 2,      // image streamed from the image server as Wvxlet packages
    FormatContextJpeg2000 = 3,    // JPEG 2000 / JPX file or whole download
    FormatContextJpip = 4,        // JPEG 2000 streamed over JPIP
    FormatContextImageServer = 5, // views rendered by the image server (imagelets)
};

// One open image source: it owns the readers, streams, downloaders and stage managers of its
// format and hands the controller what the viewer shows. Made open by createFormatContext;
// destroyed only after the viewer has dropped its stage.
class ImageFormatContext {
public:
    ImageFormatContext() = default;
    ImageFormatContext(const ImageFormatContext&) = delete;
    ImageFormatContext& operator=(const ImageFormatContext&) = delete;
    virtual ~ImageFormatContext() = default;

    // The stage the viewer shows; the context keeps its reference (not retained for the caller).
    virtual PXIImageStage* imageStage() const = 0;
    // The progressive source handed to the viewer with the stage, when the image streams.
    virtual PXIImagelet* imagelet() const { return nullptr; }
    // The streaming reader that takes the server settings (Wvxlet streams only).
    virtual WvxletImageReader* tilePackageReader() const { return nullptr; }
    // The time each download of a view may take, its tries included (the user's
    // DownloadTimeLimit; 0 for none), for the sources that download views (streams).
    virtual void setViewTimeLimit(std::chrono::seconds) {}
    // Asks the person, on the UI thread, what an open made on another thread left to ask (a
    // locked image's password): 0, or the status the open ends with.
    [[nodiscard]] virtual int askPerson(PluginPrompts&) { return 0; }

    // Opened, but not whole: Status::LockNoKey when a locked image was given no password (cancel
    // or an empty text), Status::LockWrongPassword when the last password given was wrong. The
    // image shows its unlocked parts; the controller keeps this as its last status. 0 otherwise.
    int lockStatus() const { return m_lockStatus; }
    // Opened, but its file holds only part of the image: Status::JP2NotJpeg2000 for a JPEG 2000
    // codestream cut short, which shows what its bytes hold, as a cut JP2 file's box is told.
    // 0 otherwise.
    int partStatus() const { return m_partStatus; }

protected:
    void setLockStatus(int status) { m_lockStatus = status; }
    void setPartStatus(int status) { m_partStatus = status; }

private:
    int m_lockStatus = 0;
    int m_partStatus = 0;
};

} // namespace Parvix
