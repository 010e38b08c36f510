// Writes the reply-intake fuzz target's seeds, from the test server's replies, into a folder:
//   reply_intake_seeds FOLDER
#include "testserver/StreamSeeds.h"

int main(int argc, char** argv) {
    return Parvix::testenc::writeNamedFilesMain(argc, argv, Parvix::testserver::replyIntakeSeeds(),
                                                "");
}
