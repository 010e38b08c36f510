// Writes message streams the test server serves, as seeds of the message fuzz target:
//   message_stream_seeds FOLDER
#include "testserver/StreamSeeds.h"

int main(int argc, char** argv) {
    return Parvix::testenc::writeNamedFilesMain(argc, argv,
                                                Parvix::testserver::messageStreamSeeds(), ".cwvx");
}
