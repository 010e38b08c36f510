#include "plugin/context/FormatContextFactory.h"

#include "core/PXNoMemory.h"
#include "plugin/context/ImageServerContext.h"
#include "plugin/context/JP2Context.h"
#include "plugin/context/JPIPContext.h"
#include "plugin/context/WavixContext.h"
#include "plugin/context/WvxletContext.h"
#include "support/download/SimpleDownloader.h"
#include "support/path/PXFilePath.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/url/PXUrl.h"

#include <utility>

namespace Parvix {
namespace {

// A file, or else a whole download, opened by `opened`.
template <class Context>
int openFileOrDownload(std::unique_ptr<Context> opened, PXUrl& url,
                       std::unique_ptr<ImageFormatContext>& context) {
    if (url.scheme() == "file") {
        PXFilePath path;
        if (const int status = url.toFilePath(path, true))
            return status;
        if (const int status = opened->openFile(path))
            return status;
    } else {
        std::unique_ptr<PXIOStreamInf> stream;
        SimpleDownloader downloader;
        if (const int status = downloader.openStream(url, stream))
            return status;
        if (const int status = opened->openStream(std::move(stream)))
            return status;
    }
    context = std::move(opened);
    return Status::Ok;
}

template <class Context>
int openUrl(const PXUrl& url, std::unique_ptr<ImageFormatContext>& context) {
    auto opened = std::make_unique<Context>();
    if (const int status = opened->open(url))
        return status;
    context = std::move(opened);
    return Status::Ok;
}

int create(FormatContextType type, PXUrl& url, PluginPrompts& prompts,
           std::unique_ptr<ImageFormatContext>& context) {
    if (url.scheme() == "wvxlet")
        url.setScheme("http");
    switch (type) {
    case FormatContextWavix:
        return openFileOrDownload(std::make_unique<WavixContext>(prompts), url, context);
    case FormatContextJpeg2000:
        return openFileOrDownload(std::make_unique<JP2Context>(), url, context);
    case FormatContextWvxlet:
        // A server that does not stream the image as Wvxlet packages may still render it.
        if (openUrl<WvxletContext>(url, context) == Status::Ok)
            return Status::Ok;
        [[fallthrough]];
    case FormatContextImageServer:
        return openUrl<ImageServerContext>(url, context);
    case FormatContextJpip:
        return openUrl<JPIPContext>(url, context);
    case FormatContextNone:
        break;
    }
    return Status::Failure;
}

} // namespace

int createFormatContext(FormatContextType type, const PXUrl& source, PluginPrompts& prompts,
                        std::unique_ptr<ImageFormatContext>& context) {
    context.reset();
    return statusOf([&] {
        PXUrl url = source;
        return create(type, url, prompts, context);
    });
}

} // namespace Parvix
