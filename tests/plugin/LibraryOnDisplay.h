#pragma once

#include "PluginSources.h"
#include "platform/ui/Ui.h"
#include "plugin/face/PluginModule.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/TempDir.h"

#include <string>

namespace Parvix::test {

// The library's UI layer over the display (run under xvfb-run), with settings of its own, and a
// small WX4 image in the test's own folder.
struct LibraryOnDisplay {
    fixtures::TempDir dir;
    fixtures::ScopedEnvironment registry{"TELLURA_REGISTRY_ROOT", dir.path().c_str()};
    std::string image =
        dir.writeFile("image.wx4", wavixContainer(testenc::kWX4Version, nullptr, 96, 64));
    platform::ui::Ui& layer = pluginUi();
};

} // namespace Parvix::test
