#pragma once

#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"

namespace Parvix {

// A folder of the test's own that holds the host's settings and the desktop's files for the
// programs the test runs: nothing of the user's is read or written.
struct ProgramFolder {
    fixtures::TempDir dir;
    fixtures::ScopedEnvironment registry{"TELLURA_REGISTRY_ROOT", dir.path().c_str()};
    fixtures::ScopedEnvironment data{"XDG_DATA_HOME", (dir.path() + "/data").c_str()};
    fixtures::ScopedEnvironment config{"XDG_CONFIG_HOME", (dir.path() + "/config").c_str()};
    fixtures::ScopedEnvironment cache{"XDG_CACHE_HOME", (dir.path() + "/cache").c_str()};
};

} // namespace Parvix
