#pragma once

#include "image/stage/PXIImageReader.h"

namespace Parvix {

class PXFilePath;
class PXIOStreamInf;

// A reader that may take its georeferencing from a world file: one it is given as a stream, or
// the one next to its image file. Either is read over a copy of the reader's current geo
// coordinates, so a reader sets those first.
class PXIGeoImageReader : public PXIImageReader {
public:
    explicit PXIGeoImageReader(bool handlesBandSelection) : PXIImageReader(handlesBandSelection) {}

    // Keeps the flag and gives the reader an empty metadata database.
    [[nodiscard]] int initialize(bool useWorldFile);

    // With onlyIfEnabled while world files are off: 0, found false, nothing read. Otherwise the
    // world file in the stream replaces the six numbers of the geo coordinates (the WKT stays);
    // a failure is answered and changes nothing.
    [[nodiscard]] int readWorldFileStream(PXIOStreamInf& stream, bool& found, bool onlyIfEnabled);
    // The same with the world file next to the image at `imagePath`; a missing one is 0 with
    // found false, and so is one that is no regular file or cannot be read as one, which is left
    // out (leftOutSideFile).
    [[nodiscard]] int readSiblingWorldFile(const PXFilePath& imagePath, bool& found,
                                           bool onlyIfEnabled);

    bool useWorldFile() const { return m_useWorldFile; }

private:
    bool m_useWorldFile = true;
};

} // namespace Parvix
