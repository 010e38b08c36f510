#include "host/HostPage.h"

#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "host/SourceUrl.h"
#include "platform/com/InternetProtocol.h"
#include "platform/com/Moniker.h"
#include "platform/com/Text.h"
#include "platform/http/HttpFetch.h"
#include "platform/http/WinInetErrors.h"
#include "platform/registry/Registry.h"
#include "plugin/PluginIds.h"
#include "plugin/controller/BaseController.h"
#include "plugin/controller/SourceOrigin.h"
#include "support/download/SimpleDownloader.h"
#include "support/path/PXFileSystem.h"
#include "support/stream/PXIOStreamInf.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"
#include "support/util/PXText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Parvix::host {

namespace com = platform::com;
namespace reg = platform::registry;

namespace {

// The sink of a navigation: the page is complete when ReportResult comes.
class PageSink final : public com::ComObject<com::IInternetProtocolSink> {
public:
    com::HRESULT Switch(const com::ProtocolData&) override { return com::S_OK; }
    com::HRESULT ReportProgress(std::uint32_t, const char16_t*) override { return com::S_OK; }
    com::HRESULT ReportData(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return com::S_OK;
    }
    com::HRESULT ReportResult(com::HRESULT result, std::uint32_t, const char16_t*) override {
        ended = true;
        this->result = result;
        return com::S_OK;
    }
    bool ended = false;
    com::HRESULT result = com::E_FAIL;
};

std::string schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos
               ? std::string()
               : lowerCaseString(std::string(url.substr(0, colon)).c_str());
}

// Whether the desktop names our handler for the scheme.
bool ourHandler(const std::string& scheme) {
    reg::RegKey key;
    std::string clsid;
    if (reg::RegKey::open(reg::Hive::ClassesRoot, "PROTOCOLS\\Handler\\" + scheme,
                          reg::Access::Read, key) != 0 ||
        key.queryString("CLSID", clsid, 256) != 0)
        return false;
    return equalsIgnoringCase(clsid, "{" + std::string(kProtocolClassId) + "}");
}

// The handler's page for the URL, read to its end.
bool handlerPage(const PluginLibrary& library, const std::string& url, std::string& html) {
    const auto factory = library.factory(std::string(kProtocolClassId));
    com::ComPtr<com::IInternetProtocol> protocol;
    if (!factory || com::FAILED(factory->CreateInstance(nullptr, com::IInternetProtocol::iid,
                                                        protocol.putVoid())))
        return false;
    const auto sink = com::makeObject<PageSink>();
    const std::u16string text = com::toUtf16(url);
    if (com::FAILED(protocol->Start(text.c_str(), sink.get(), 0)) || !sink->ended ||
        com::FAILED(sink->result))
        return false;
    char buffer[4096];
    std::uint32_t read = 0;
    while (html.size() <= kMaxPageBytes &&
           protocol->Read(buffer, sizeof buffer, &read) == com::S_OK)
        html.append(buffer, read);
    // The page the handler writes ends in a zero byte.
    while (!html.empty() && html.back() == '\0')
        html.pop_back();
    return true;
}

// At most `limit` + 1 bytes of the stream: enough to tell a page longer than the limit.
template <class Read>
void readUpTo(std::string& html, std::size_t limit, Read read) {
    char buffer[4096];
    while (html.size() <= limit) {
        const std::size_t got = read(buffer, std::min(sizeof buffer, limit + 1 - html.size()));
        if (got == 0)
            break;
        html.append(buffer, got);
    }
}

bool readPage(const std::string& pageUrl, std::string& html, std::string& error) {
    // Decoded once, as the plug-in's sources are: the escapes of reserved characters stay.
    const std::optional<std::string> decoded = decodeUnreservedEscapes(pageUrl);
    if (!decoded) {
        error = "the page's URL holds a '%' that is not followed by two hexadecimal digits";
        return false;
    }
    PXUrl url(*decoded);
    bool tooLarge = false;
    if (equalsIgnoringCase(url.scheme(), "file")) {
        PXFilePath path;
        std::ifstream in;
        if (url.toDecodedFilePath(path) == 0)
            if (const auto native = nativeFilePath(path))
                in.open(*native, std::ios::binary);
        if (!in) {
            error = "cannot read the page";
            return false;
        }
        readUpTo(html, kMaxPageBytes, [&in](char* buffer, std::size_t size) {
            in.read(buffer, std::streamsize(size));
            return std::size_t(in.gcount());
        });
    } else {
        // A longer page is not searched, so no more of it is fetched: the download stops there
        // and keeps nothing.
        SimpleDownloader downloader;
        std::unique_ptr<PXIOStreamInf> stream;
        const int status = downloader.openStream(
            url, platform::http::FetchControls{.sizeLimit = kMaxPageBytes}, stream);
        tooLarge = status == Status::fromWin32Error(platform::wininet::FileTooLarge);
        if (status != Status::Ok && !tooLarge) {
            error = "cannot download the page: " + statusText(status);
            return false;
        }
        if (stream)
            readUpTo(html, kMaxPageBytes, [&stream](char* buffer, std::size_t size) {
                return std::size_t(stream->read(buffer, std::uint32_t(size)));
            });
    }
    if (tooLarge || html.size() > kMaxPageBytes) {
        error = "the page is larger than " + std::to_string(kMaxPageBytes >> 20) +
                " MiB, more than is searched for the plug-in";
        return false;
    }
    return true;
}

} // namespace

bool pageMayNotOpen(const std::string& pageUrl, const std::string& source) {
    return !pageMayOpen(pageUrl, PXUrl(com::resolveUrlReference(pageUrl, source)));
}

std::string pageSource(const HostPage& page) {
    for (const auto& [name, value] : objectParams(page.tag))
        if (BaseController::isSourceParam(name) && !value.empty())
            return com::resolveUrlReference(page.url, value);
    return {};
}

bool loadHostPage(const HostOptions& options, const PluginLibrary& library, HostPage& page,
                  std::string& error) {
    std::error_code failed;
    const std::string here = std::filesystem::current_path(failed).string();
    if (!options.source.empty()) {
        page.url = "file://" + percentEncode(here) + "/";
        page.tag = tagForSource(options.source);
        return true;
    }
    const std::string scheme = isUrl(options.page) ? schemeOf(options.page) : "file";
    if (scheme == "jpip" || scheme == "wvxlet") {
        page.url = options.page;
        std::string html;
        if (options.face == HostOptions::Face::ActiveX && ourHandler(scheme) &&
            handlerPage(library, options.page, html)) {
            page.tag = findPluginTag(html);
        } else {
            page.tag = tagForSource(options.page);
        }
    } else {
        page.url = sourceUrl(options.page);
        std::string html;
        if (!readPage(page.url, html, error))
            return false;
        page.tag = findPluginTag(html);
    }
    if (page.tag.kind == PageTag::None) {
        error = "the page embeds no plug-in";
        return false;
    }
    return true;
}

} // namespace Parvix::host
