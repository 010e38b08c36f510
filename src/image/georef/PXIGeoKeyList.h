#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Parvix {

class PXITiffDirectory;

// GeoTIFF tags.
inline constexpr std::uint16_t kTiffModelPixelScale = 33550;
inline constexpr std::uint16_t kTiffIntergraphMatrix = 33920;
inline constexpr std::uint16_t kTiffModelTiePoint = 33922;
inline constexpr std::uint16_t kTiffModelTransformation = 34264;
inline constexpr std::uint16_t kTiffGeoKeyDirectory = 34735;
inline constexpr std::uint16_t kTiffGeoDoubleParams = 34736;
inline constexpr std::uint16_t kTiffGeoAsciiParams = 34737;

// One GeoTIFF key: SHORT, DOUBLE or ASCII values (an ASCII key's text with its zero byte).
struct PXIGeoKey {
    std::uint16_t id = 0;
    std::uint16_t type = 0;
    std::uint16_t count = 0;
    std::vector<std::uint8_t> values;
};

// The GeoTIFF keys of a directory in ascending id order, at most one per id.
class PXIGeoKeyList {
public:
    std::uint16_t count() const { return static_cast<std::uint16_t>(m_keys.size()); }
    std::span<const std::unique_ptr<PXIGeoKey>> keys() const { return m_keys; }
    const PXIGeoKey* find(std::uint16_t id) const;
    // A key of the same id is replaced. Throws PXUtilException(Status::NoMemory).
    void insert(std::unique_ptr<PXIGeoKey> key);

    // The keys of tags 34735/34736/34737. Status::Failure for a key at an unknown location, at a
    // missing or ill-typed parameter tag, or reaching past the values it names (an ASCII key
    // needs at least its "|"); Status::NoMemory.
    [[nodiscard]] int readKeys(const PXITiffDirectory& directory);
    // The key directory and its parameter tags. Status::Failure for a key of another type, a key
    // without values, or parameters past what a key directory can address; Status::NoMemory.
    [[nodiscard]] int writeKeys(PXITiffDirectory& directory) const;

private:
    std::vector<std::unique_ptr<PXIGeoKey>> m_keys;
};

} // namespace Parvix
