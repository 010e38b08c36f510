#pragma once

#include "plugin/context/ImageFormatContext.h"

#include "support/url/PXUrl.h"

#include <memory>
#include <optional>

namespace Parvix {

class PXIOStreamInf;
class PluginPrompts;

// Makes the context of `type` and opens `source` with it: a file URL directly, any other URL of
// a Wavix or JPEG 2000 source downloaded whole first; a Wvxlet source the server refuses opens as
// imagelets instead. `prompts` answers the LiDAR message and the password of a locked image.
// On failure `context` stays empty and the status is the context's (1 for an unknown type,
// Status::NoMemory when memory runs out).
[[nodiscard]] int createFormatContext(FormatContextType type, const PXUrl& source,
                                      PluginPrompts& prompts,
                                      std::unique_ptr<ImageFormatContext>& context);

// The types whose contexts stream their source from a server (Wvxlet, imagelets, JPIP): their
// open exchanges with it, and asks the person nothing.
bool isStreamedFormatContext(FormatContextType type);
// Makes the context of such a type and opens `source` with it, as createFormatContext does.
[[nodiscard]] int createStreamedFormatContext(FormatContextType type, const PXUrl& source,
                                              std::unique_ptr<ImageFormatContext>& context);

// The URL a context of `type` downloads `source` from, whole, before it opens: for a Wavix or
// JPEG 2000 source named by any URL but a file URL (a "wvxlet" URL as "http"); none for every
// other source.
std::optional<PXUrl> wholeDownloadUrl(FormatContextType type, const PXUrl& source);
// Makes the Wavix or JPEG 2000 context of `type` and opens the file downloaded from its source,
// `stream`, which the context owns from then on, on any thread: what the open asks of the person
// is left for the context's askPerson on the UI thread. Statuses as createFormatContext's.
[[nodiscard]] int openDownloadedFormatContext(FormatContextType type,
                                              std::unique_ptr<PXIOStreamInf> stream,
                                              std::unique_ptr<ImageFormatContext>& context);

} // namespace Parvix
