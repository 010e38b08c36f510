#pragma once

#include "testenc/WX3Encoder.h"

#include <string>
#include <utility>
#include <vector>

namespace Parvix::testenc {

// A small set of named containers, sound and damaged, for fuzz seeds and for looking at by hand.
std::vector<std::pair<std::string, Bytes>> sampleContainers();

} // namespace Parvix::testenc
