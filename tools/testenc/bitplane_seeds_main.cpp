// Writes the bit-plane fuzz target's seeds from the test encoder into a folder:
//   bitplane_seeds FOLDER
#include "testenc/BitplaneFuzzInput.h"
#include "testenc/NamedFiles.h"

int main(int argc, char** argv) {
    return Parvix::testenc::writeNamedFilesMain(argc, argv, Parvix::testenc::bitplaneFuzzSeeds(),
                                                "");
}
