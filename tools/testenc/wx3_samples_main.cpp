// Writes the sample containers of the test encoder into a folder, one file per sample:
//   wx3_samples FOLDER
#include "testenc/NamedFiles.h"
#include "testenc/WX3Samples.h"

int main(int argc, char** argv) {
    return Parvix::testenc::writeNamedFilesMain(argc, argv, Parvix::testenc::sampleContainers(),
                                                ".wx4");
}
