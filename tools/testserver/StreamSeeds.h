#pragma once

#include "testenc/NamedFiles.h"

// Fuzz seeds taken from the test server's own replies.
namespace Parvix::testserver {

// Inputs of the reply-intake target: its 8 lead bytes describing an image the server encodes,
// a request body for runs over that image, and the records the server answers them with.
testenc::NamedFiles replyIntakeSeeds();

// Whole message streams: schema replies (also of a locked image and of three images), MSE and
// data replies, and an error reply.
testenc::NamedFiles messageStreamSeeds();

} // namespace Parvix::testserver
