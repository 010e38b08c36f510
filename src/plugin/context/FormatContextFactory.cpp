/*
 * Creates the image format context of a given type and opens a source URL with it. The public
 * entry points reset the out-parameter, copy the source, and run the work inside statusOf. A
 * wvxlet URL is rewritten to http before opening. Wavix and JPEG 2000 contexts open a file URL
 * directly or download any other URL whole through SimpleDownloader, while streamed types open the
 * URL themselves. wholeDownloadUrl and openDownloadedFormatContext let a caller fetch the stream
 * itself and hand it over for opening. In every path `context` is assigned only after the open
 * succeeds.
 */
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

bool isWholeFileType(FormatContextType type) {
    return type == FormatContextWavix || type == FormatContextJpeg2000;
}

// `context` receives the object only when openStream returns 0; on failure `opened` is destroyed
// when this function returns.
template <class Context>
int openDownloaded(std::unique_ptr<Context> opened, std::unique_ptr<PXIOStreamInf> stream,
                   std::unique_ptr<ImageFormatContext>& context) {
    if (const int status = opened->openStream(std::move(stream)))
        return status;
    context = std::move(opened);
    return Status::Ok;
}

// A file, or else a whole download, opened by `opened`.
template <class Context>
int openFileOrDownload(std::unique_ptr<Context> opened, PXUrl& url,
                       std::unique_ptr<ImageFormatContext>& context) {
    // The comparison is exact, so every other scheme, including a wvxlet URL already rewritten to
    // http, goes through the downloader.
    if (url.scheme() != "file") {
        std::unique_ptr<PXIOStreamInf> stream;
        SimpleDownloader downloader;
        if (const int status = downloader.openStream(url, stream))
            return status;
        return openDownloaded(std::move(opened), std::move(stream), context);
    }
    PXFilePath path;
    if (const int status = url.toDecodedFilePath(path))
        return status;
    if (const int status = opened->openFile(path))
        return status;
    context = std::move(opened);
    return Status::Ok;
}

// wvxlet: URLs are fetched over http. The separator stays as written: "wvxlet:/P/x" names no
// server, as "http:/P/x" does, which the HTTP layer refuses before a name server is asked for P.
void fetchOverHttp(PXUrl& url) {
    if (url.scheme() != "wvxlet")
        return;
    // The separator is read before setScheme and set again after it, so the rewritten URL keeps it
    // as written.
    const std::string written = url.separator();
    url.setScheme("http");
    url.setSeparator(written.c_str());
}

template <class Context>
int openUrl(const PXUrl& url, std::unique_ptr<ImageFormatContext>& context) {
    auto opened = std::make_unique<Context>();
    if (const int status = opened->open(url))
        return status;
    context = std::move(opened);
    return Status::Ok;
}

int createStreamed(FormatContextType type, PXUrl& url,
                   std::unique_ptr<ImageFormatContext>& context) {
    // create has already called this for the same URL; a second call does nothing because the
    // scheme is then "http".
    fetchOverHttp(url);
    switch (type) {
    case FormatContextWvxlet: {
        // A server that does not stream the image as Wvxlet packages may still render it. When
        // it does neither, the stream's failure is the one to tell: the rendered pictures were
        // only a second try.
        const int streamed = openUrl<WvxletContext>(url, context);
        // ImageServerContext is tried only when the Wvxlet open fails; openUrl leaves `context`
        // untouched on failure, so it stays empty when both fail.
        if (streamed == Status::Ok || openUrl<ImageServerContext>(url, context) == Status::Ok)
            return Status::Ok;
        return streamed;
    }
    case FormatContextImageServer:
        return openUrl<ImageServerContext>(url, context);
    case FormatContextJpip:
        return openUrl<JPIPContext>(url, context);
    default:
        break;
    }
    // This is reached by any non-streamed type, for example Wavix or JPEG 2000 passed to
    // createStreamedFormatContext.
    return Status::Failure;
}

int create(FormatContextType type, PXUrl& url, PluginPrompts& prompts,
           std::unique_ptr<ImageFormatContext>& context) {
    fetchOverHttp(url);
    switch (type) {
    case FormatContextWavix:
        return openFileOrDownload(std::make_unique<WavixContext>(prompts), url, context);
    case FormatContextJpeg2000:
        return openFileOrDownload(std::make_unique<JP2Context>(), url, context);
    default:
        return createStreamed(type, url, context);
    }
}

} // namespace

bool isStreamedFormatContext(FormatContextType type) {
    return type == FormatContextWvxlet || type == FormatContextImageServer ||
           type == FormatContextJpip;
}

int createStreamedFormatContext(FormatContextType type, const PXUrl& source,
                                std::unique_ptr<ImageFormatContext>& context) {
    // Cleared first, so a failed open leaves the caller with no context.
    context.reset();
    return statusOf([&] {
        PXUrl url = source;
        return createStreamed(type, url, context);
    });
}

std::optional<PXUrl> wholeDownloadUrl(FormatContextType type, const PXUrl& source) {
    if (!isWholeFileType(type) || source.scheme() == "file")
        return std::nullopt;
    PXUrl url = source;
    fetchOverHttp(url);
    return url;
}

int openDownloadedFormatContext(FormatContextType type, std::unique_ptr<PXIOStreamInf> stream,
                                std::unique_ptr<ImageFormatContext>& context) {
    context.reset();
    return statusOf([&] {
        // Unlike create, no prompts are passed and openStreamUnasked is used, so nothing is asked
        // of the person during this open.
        if (type == FormatContextWavix) {
            auto opened = std::make_unique<WavixContext>();
            if (const int status = opened->openStreamUnasked(std::move(stream)))
                return status;
            context = std::move(opened);
            return Status::Ok;
        }
        if (type == FormatContextJpeg2000)
            return openDownloaded(std::make_unique<JP2Context>(), std::move(stream), context);
        return Status::Failure;
    });
}

int createFormatContext(FormatContextType type, const PXUrl& source, PluginPrompts& prompts,
                        std::unique_ptr<ImageFormatContext>& context) {
    context.reset();
    return statusOf([&] {
        // The source is copied because create may rewrite its scheme.
        PXUrl url = source;
        return create(type, url, prompts, context);
    });
}

} // namespace Parvix
