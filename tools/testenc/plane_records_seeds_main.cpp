// Writes the plane-records fuzz target's seeds from the test encoder into a folder:
//   plane_records_seeds FOLDER
#include "testenc/NamedFiles.h"
#include "testenc/PlaneRecordsFuzzInput.h"

int main(int argc, char** argv) {
    return Parvix::testenc::writeNamedFilesMain(argc, argv,
                                                Parvix::testenc::planeRecordsFuzzSeeds(), "");
}
