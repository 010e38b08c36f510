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

// Which of the settings a write changes; the others keep what is stored.
struct MeasureSettingsUpdate {
    std::optional<std::uint32_t> displayUnit = std::nullopt;
    std::optional<std::uint32_t> imageUnit = std::nullopt;
    std::optional<bool> latLon = std::nullopt;
    std::optional<bool> mgrs = std::nullopt;
    std::optional<bool> native = std::nullopt;
    std::optional<bool> pixel = std::nullopt;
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

// The stored form of a quality threshold: ten-thousandths, rounded to the nearest.
std::uint32_t breakpointOfThreshold(float threshold);

} // namespace Parvix
