#pragma once

#include "core/StageRef.h"
#include "image/geo/PXIGeoCoordinates.h"
#include "image/scene/PXISceneRect.h"
#include "image/writer/PXIGeoFileImageWriter.h"
#include "support/fixtures/FileSizeLimit.h"
#include "support/fixtures/GdalReference.h"
#include "support/fixtures/SyntheticStage.h"
#include "support/path/PXFilePath.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// What the writers' tests share: a synthetic scene, a write to a path, the files of a folder.
namespace Parvix::writers_test {

inline PXFilePath pathOf(const std::string& text) {
    return PXFilePath(text.c_str(), PXPathUtf8);
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline StageRef<fixtures::SyntheticStage> scene(std::uint32_t width, std::uint32_t height,
                                                PXColorScheme scheme, std::uint16_t bands,
                                                PXSampleType type) {
    fixtures::SyntheticStage::Options options;
    options.width = width;
    options.height = height;
    options.scheme = scheme;
    options.bands = bands;
    options.type = type;
    return fixtures::SyntheticStage::create(options);
}

inline PXISceneRect wholeScene(const PXIImageStage& stage) {
    return PXISceneRect(0, 0, stage.width(), stage.height(), 1.0);
}

// Writes the whole image to `path` in strips of `stripHeight` rows; the write's status.
inline int writeTo(PXIGeoFileImageWriter& writer, const std::string& path, int stripHeight = 0) {
    if (const int status = writer.setOutputFile(pathOf(path)))
        return status;
    if (stripHeight > 0) {
        if (const int status = writer.setStripHeight(stripHeight))
            return status;
    }
    return writer.write(wholeScene(*writer.image()));
}

// The stage's samples as GDAL's reads hold them.
inline fixtures::GdalSamples sourceSamples(PXIImageStage& stage) {
    fixtures::GdalSamples out;
    EXPECT_EQ(fixtures::stageSamples(stage, 16, out), 0);
    return out;
}

inline bool sameSamples(const fixtures::GdalSamples& a, const fixtures::GdalSamples& b) {
    return a.width == b.width && a.height == b.height && a.bands == b.bands &&
           a.samples == b.samples;
}

// The names in the folder, without "." and "..".
inline std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every file of the folder with its bytes.
inline std::map<std::string, std::vector<std::uint8_t>> folderFiles(const std::string& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const std::string& name : folderNames(folder))
        files[name] = fileBytes(folder + "/" + name);
    return files;
}

// The writer (initialized, with a world file when it writes one) first writes `path` whole;
// then with the output failing at each byte k of `limits` (a full disk, also at the close) the
// write must answer a failure, and the folder must keep exactly the files it had, byte for
// byte: the old file and world file, and no temporary.
inline void expectFailuresKeepOldFiles(PXIGeoFileImageWriter& writer, const std::string& folder,
                                       const std::string& path,
                                       const std::vector<std::uint64_t>& limits) {
    ASSERT_EQ(writeTo(writer, path), 0);
    const auto before = folderFiles(folder);
    const std::uint64_t size = before.at(path.substr(folder.size() + 1)).size();
    for (const std::uint64_t k : limits) {
        if (k >= size)
            continue;
        int status = 0;
        {
            fixtures::FileSizeLimit limit(k);
            ASSERT_TRUE(limit.active());
            status = writer.write(wholeScene(*writer.image()));
        }
        EXPECT_NE(status, 0) << "failing at byte " << k;
        EXPECT_EQ(folderFiles(folder), before) << "failing at byte " << k;
    }
}

// 0, a few bytes, then every `step` bytes up to `end`.
inline std::vector<std::uint64_t> sweep(std::uint64_t end, std::uint64_t step) {
    std::vector<std::uint64_t> limits{0, 1, 2, 7, 8, 13};
    for (std::uint64_t k = 16; k < end; k += step)
        limits.push_back(k);
    limits.push_back(end - 1);
    return limits;
}

// The world-file cases' stage: 8 x 6 grey, its upper-left pixel centred on (1000.5, 2000.5).
inline StageRef<fixtures::SyntheticStage> geoScene() {
    auto stage = scene(8, 6, PXColorSchemeGray, 1, PXSampleTypeUInt8);
    EXPECT_EQ(stage->setGeoCoordinates(PXIGeoCoordinates(1000.5, 2000.5, 1, -1, 0, 0)), 0);
    return stage;
}

// Writes the initialized writer's scene with its world file to `path`: GDAL must read the
// geotransform of the upper-left pixel's corner from the world file.
inline void expectWorldFileGivesGdalTheGeotransform(PXIGeoFileImageWriter& writer,
                                                    const std::string& path) {
    writer.setWriteWorldFile(true);
    ASSERT_EQ(writeTo(writer, path), 0);
    const auto transform = fixtures::gdalGeoTransform(path);
    ASSERT_TRUE(transform);
    EXPECT_DOUBLE_EQ((*transform)[0], 1000);
    EXPECT_DOUBLE_EQ((*transform)[3], 2001);
}

} // namespace Parvix::writers_test
