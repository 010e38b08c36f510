#include "plugin/context/WavixContext.h"

#include "core/PXStatus.h"
#include "plugin/context/PluginPrompts.h"
#include "plugin/context/RegularFile.h"
#include "plugin/resources/PluginStrings.h"
#include "support/path/PXFilePath.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/lock/SecureBytes.h"
#include "wavix/reader/WavixProbe.h"

#include <optional>
#include <string>
#include <utility>

namespace Parvix {
namespace {

// The whole buffer, spare capacity included (a shorter text may sit where a longer one was),
// before the text goes: the password must not linger in freed memory.
class PasswordWipe {
public:
    explicit PasswordWipe(std::string& text) : m_text(text) {}
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;
    ~PasswordWipe() {
        wipeBytes(m_text.data(), m_text.capacity());
        m_text.clear();
    }

private:
    std::string& m_text;
};

constexpr const char* kLidarTitle = "Couldn't open image";
constexpr const char* kLidarText =
    "includes LiDAR data and must be opened with Parvix Atlasine or another application that "
    "supports Wavix files containing LiDAR data.";

// The plug-in's options for every Wavix source: memory option 1 (the default model, partial for
// large containers), stream option 3 (the stream closed between reads).
constexpr int kMemoryOption = 1;
constexpr int kStreamOption = 3;

} // namespace

WavixContext::~WavixContext() {
    m_reader.reset();
    (void)closeAndDeleteStream(m_stream);
}

template <class Open>
int WavixContext::openReader(Open&& open) {
    StageRef<WavixImageReader> reader = WavixImageReader::create();
    if (!reader)
        return Status::NoMemory;
    if (const int status = open(*reader))
        return status;
    m_reader = std::move(reader);
    return Status::Ok;
}

int WavixContext::openFile(const PXFilePath& path) {
    if (namesNonRegularFile(path))
        return Status::WavixFileUnopenable;
    if (const int status = rejectLidar(path))
        return status;
    if (const int status = openReader([&](WavixImageReader& reader) {
            return reader.openFile(path, true, kMemoryOption, kStreamOption);
        }))
        return status;
    return askPassword(m_reader.get());
}

int WavixContext::openStream(std::unique_ptr<PXIOStreamInf> stream) {
    if (const int status = openStreamUnasked(std::move(stream)))
        return status;
    return askPassword(m_reader.get());
}

int WavixContext::openStreamUnasked(std::unique_ptr<PXIOStreamInf> stream) {
    m_stream = std::move(stream);
    if (!m_stream)
        return Status::NullArgument;
    return openReader([&](WavixImageReader& reader) {
        return reader.openStream(m_stream.get(), nullptr, kMemoryOption, kStreamOption);
    });
}

int WavixContext::askPerson(PluginPrompts& prompts) {
    m_prompts = &prompts;
    return askPassword(m_reader.get());
}

int WavixContext::askPassword(WavixImageReaderInterface* reader) {
    if (!reader)
        return Status::PluginNoReader;
    if (!reader->isLocked())
        return Status::Ok;
    // The image opens without its password all the same, and the person is told why parts of it
    // stay blank: once, here, not by every part that cannot be read. Told as an image shown in
    // part, naming it, as the host tells other such failures.
    const auto openLocked = [&](int status) {
        setLockStatus(status);
        const std::string name = m_prompts->sourceName();
        m_prompts->showMessage(
            pluginString(PluginString::ShownInPartTitle),
            (name.empty() ? std::string() : name + ": ") +
                std::string(pluginString(PluginString::PasswordLockedPartsBlank)));
        return Status::Ok;
    };
    for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
        std::optional<std::string> answer = m_prompts->askPassword(attempt > 0);
        // Given up on after a wrong password, the image was not opened for want of a password
        // but for the wrong one.
        const int givenUp = attempt > 0 ? Status::LockWrongPassword : Status::LockNoKey;
        if (!answer)
            return openLocked(givenUp);
        int status = Status::Ok;
        {
            const PasswordWipe wipe(*answer);
            if (answer->empty())
                return openLocked(givenUp);
            status = reader->setPassword(*answer);
        }
        if (status == Status::Ok) {
            setLockStatus(Status::Ok);
            return Status::Ok;
        }
        if (status != Status::LockWrongPassword)
            return status;
    }
    return openLocked(Status::LockWrongPassword);
}

int WavixContext::rejectLidar(const PXFilePath& path) {
    int generation = 0;
    bool raster = true;
    if (const int status = probeWavixFile(path, generation, raster))
        return status;
    if (raster)
        return Status::Ok;
    // The path as the system names it, not in the path class's own backslash form.
    const std::optional<std::string> shown = nativeFilePath(path);
    const std::string text = (shown ? *shown : std::string(path.utf8Path())) + ' ' + kLidarText;
    m_prompts->showMessage(kLidarTitle, text);
    return Status::Failure;
}

} // namespace Parvix
