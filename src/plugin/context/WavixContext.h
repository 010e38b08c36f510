#pragma once

#include "core/StageRef.h"
#include "plugin/context/ImageFormatContext.h"
#include "wavix/reader/WavixImageReader.h"

#include <memory>

namespace Parvix {

class PXFilePath;
class PXIOStreamInf;
class PluginPrompts;
class WavixImageReaderInterface;

// A Wavix file, or a whole download of one, through the Wavix reader of every generation. Files
// of the maker's LiDAR format are refused with a message; a locked image asks for its password.
class WavixContext final : public ImageFormatContext {
public:
    // How many passwords are tried before the image opens with its locked parts blank.
    static constexpr int kPasswordTries = 3;

    explicit WavixContext(PluginPrompts& prompts) : m_prompts(&prompts) {}
    // For a download opened off the UI thread: nothing is asked until askPerson.
    WavixContext() = default;
    ~WavixContext() override;

    PXIImageStage* imageStage() const override { return m_reader.get(); }

    // Status::WavixFileUnopenable for anything but a regular file; rejectLidar's, the reader's
    // and askPassword's statuses.
    [[nodiscard]] int openFile(const PXFilePath& path);
    // The stream (open, at its start) becomes this context's whatever the outcome. A download is
    // not probed for LiDAR data.
    [[nodiscard]] int openStream(std::unique_ptr<PXIOStreamInf> stream);
    // openStream up to the password, which askPerson asks for; on any thread.
    [[nodiscard]] int openStreamUnasked(std::unique_ptr<PXIOStreamInf> stream);
    // The password of a locked image, through `prompts`, as openStream asks it.
    [[nodiscard]] int askPerson(PluginPrompts& prompts) override;
    // Asks for the password of a locked reader until it takes one, at most kPasswordTries times.
    // The open goes on without one (the lock status says why); 0 then. Status::PluginNoReader
    // without a reader; a failure of the reader other than a wrong password.
    [[nodiscard]] int askPassword(WavixImageReaderInterface* reader);
    // The probe's status; Status::Failure, after a message naming the file, for LiDAR data.
    [[nodiscard]] int rejectLidar(const PXFilePath& path);

private:
    template <class Open>
    [[nodiscard]] int openReader(Open&& open);

    PluginPrompts* m_prompts = nullptr;
    // Declared before the reader, which reads from it until it is released.
    std::unique_ptr<PXIOStreamInf> m_stream;
    StageRef<WavixImageReader> m_reader;
};

} // namespace Parvix
