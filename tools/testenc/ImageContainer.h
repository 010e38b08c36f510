#pragma once

#include "testenc/ImageEncoder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Containers of encoded images with their metadata.
namespace Parvix::testenc {

inline constexpr std::array<std::uint8_t, 4> kWX3Version = {3, 0, 26, 117};
inline constexpr std::array<std::uint8_t, 4> kWX4Version = {3, 4, 0, 97};

struct ContainerImage {
    EncodedImage image;
    std::optional<InfoHeader> info; // metadata kind 3
    std::optional<Bytes> metadata;  // metadata kind 1: a classical record stream
};

// Images get the ids 1, 2, ...: header, metadata, security and planeset packets each. A
// version-1 contents packet naming image 1 comes first when asked for.
Bytes writeContainer(std::array<std::uint8_t, 4> version, const std::vector<ContainerImage>& images,
                     bool contents);
// The same with complete WX2 files embedded after the images, under the ids that follow theirs.
Bytes writeContainer(std::array<std::uint8_t, 4> version, const std::vector<ContainerImage>& images,
                     const std::vector<Bytes>& embeddedWX2, bool contents);

// A classical metadata record stream of text entries, then of 64-bit float entries (a scalar for
// one value, else a vector).
Bytes classicalMetadata(
    const std::vector<std::pair<std::string, std::string>>& entries,
    const std::vector<std::pair<std::string, std::vector<double>>>& numbers = {});

} // namespace Parvix::testenc
