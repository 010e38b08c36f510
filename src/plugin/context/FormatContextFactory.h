#pragma once

#include "plugin/context/ImageFormatContext.h"

#include <memory>

namespace Parvix {

class PXUrl;
class PluginPrompts;

// Makes the context of `type` and opens `source` with it: a file URL directly, any other URL of
// a Wavix or JPEG 2000 source downloaded whole first; a Wvxlet source the server refuses opens as
// imagelets instead. `prompts` answers the LiDAR message and the password of a locked image.
// On failure `context` stays empty and the status is the context's (1 for an unknown type,
// Status::NoMemory when memory runs out).
[[nodiscard]] int createFormatContext(FormatContextType type, const PXUrl& source,
                                      PluginPrompts& prompts,
                                      std::unique_ptr<ImageFormatContext>& context);

} // namespace Parvix
