#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Parvix {

// Unit codes of the read-out and of measured lengths: the positions of the alphabetically
// sorted unit lists.
namespace UnitCode {
inline constexpr int Feet = 0;
inline constexpr int ImagePixels = 1;
inline constexpr int Kilometers = 2;
inline constexpr int Meters = 3;
inline constexpr int Miles = 4;
inline constexpr int Native = 5;
} // namespace UnitCode

// The per-user settings of the read-out and measurement, with the values a new user starts with.
struct MeasureSettings {
    std::uint32_t displayUnit = UnitCode::ImagePixels;
    std::uint32_t imageUnit = UnitCode::ImagePixels;
    bool latLon = true;
    bool mgrs = false;
    bool native = false;
    bool pixel = false;
};

// The per-user settings of images streamed from the image server.
struct ServerSettings {
    float qualityThreshold = 1.0f;
    std::int32_t targetSize = 0;
    std::string transport = "jpeg";
};

// The per-user limits of a whole download (a Wavix or JPEG 2000 file named by an http(s) URL);
// 0 is no limit. The defaults let the largest file allowed come whole over a 10 Mbit/s line
// (16 GiB takes about 3.6 hours there), yet keep a server that trickles or a body without end
// from holding the open, or filling the disk, for ever.
struct DownloadSettings {
    std::uint32_t timeLimitSeconds = 4 * 60 * 60;
    std::uint32_t sizeLimitMiB = 16 * 1024;
};

// The per-user limit of the memory the JPEG 2000 decodes of the process share; 0 (the default)
// leaves it to follow the machine's memory (a quarter of it, or of the process's address space
// where that is limited, at most 2 GiB).
struct DecodeSettings {
    std::uint32_t memoryLimitMiB = 0;
};

// Which of the settings a write changes; the others keep what is stored.
struct MeasureSettingsUpdate {
    std::optional<std::uint32_t> displayUnit = std::nullopt;
    std::optional<std::uint32_t> imageUnit = std::nullopt;
    std::optional<bool> latLon = std::nullopt;
    std::optional<bool> mgrs = std::nullopt;
    std::optional<bool> native = std::nullopt;
    std::optional<bool> pixel = std::nullopt;
};
struct DownloadSettingsUpdate {
    std::optional<std::uint32_t> timeLimitSeconds = std::nullopt;
    std::optional<std::uint32_t> sizeLimitMiB = std::nullopt;
};
struct ServerSettingsUpdate {
    std::optional<float> qualityThreshold = std::nullopt;
    std::optional<std::int32_t> targetSize = std::nullopt;
    std::optional<std::string> transport = std::nullopt;
};

// The settings' key in the current user's hive. Status::PluginRegistry (5) when the key exists
// but cannot be read, or cannot be made or written; a missing key or value reads as its default.
[[nodiscard]] int readMeasureSettings(MeasureSettings& settings);
[[nodiscard]] int writeMeasureSettings(const MeasureSettingsUpdate& update);
[[nodiscard]] int readServerSettings(ServerSettings& settings);
[[nodiscard]] int writeServerSettings(const ServerSettingsUpdate& update);
[[nodiscard]] int readDownloadSettings(DownloadSettings& settings);
[[nodiscard]] int readDecodeSettings(DecodeSettings& settings);
[[nodiscard]] int writeDownloadSettings(const DownloadSettingsUpdate& update);

// Why the settings cannot be read now, in words that name their file (a FIFO or a folder in its
// place, a line that does not parse); empty when they can be, or the file does not say.
std::string settingsRefusal();

// The stored form of a quality threshold: ten-thousandths, rounded to the nearest.
std::uint32_t breakpointOfThreshold(float threshold);

} // namespace Parvix
