#include "host/HostPage.h"

#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "host/SourceUrl.h"
#include "platform/com/InternetProtocol.h"
#include "platform/com/Moniker.h"
#include "platform/com/Text.h"
#include "platform/files/ReadableFile.h"
#include "platform/http/HttpStream.h"
#include "platform/registry/Registry.h"
#include "plugin/PluginIds.h"
#include "plugin/controller/BaseController.h"
#include "plugin/controller/SourceOrigin.h"
#include "support/path/PXFileSystem.h"
#include "support/url/PXPercentCoding.h"
#include "support/url/PXUrl.h"
#include "support/util/PXText.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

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

// The first kMaxPageBytes of a page, and whether more of it followed. What lies past the limit
// is not searched, so no more of it is read.
struct PageStart {
    std::string html;
    bool cut = false;
};

// Appends what fits under the limit; false, with the page marked cut, once a byte falls past it.
bool keepUpToLimit(PageStart& page, const char* bytes, std::size_t size) {
    const std::size_t room = kMaxPageBytes - page.html.size();
    page.html.append(bytes, std::min(size, room));
    page.cut = size > room;
    return !page.cut;
}

bool readPageFile(const PXUrl& url, PageStart& page, std::string& error) {
    PXFilePath path;
    std::optional<std::string> native;
    if (url.toDecodedFilePath(path) == 0)
        native = nativeFilePath(path);
    if (!native) {
        error = "cannot read the page";
        return false;
    }
    platform::ReadRefusal why;
    std::string head;
    // A byte past the limit tells that the page is cut.
    if (!platform::readFileHead(native->c_str(), kMaxPageBytes + 1, head, why)) {
        error = "cannot read the page " + *native + ": " + platform::refusalWords(why);
        return false;
    }
    (void)keepUpToLimit(page, head.data(), head.size());
    return true;
}

// Streamed, not downloaded into the URL cache: the cache keeps only whole bodies, and the part
// of a longer page is all that is wanted of it.
bool readPageOverHttp(const PXUrl& url, PageStart& page, std::string& error) {
    namespace http = platform::http;
    bool otherStatus = false;
    http::HttpStreamRequest request;
    request.url = url.toRequestString();
    request.onBody = [&](long status, std::span<const std::uint8_t> bytes) {
        // An error page is not the page: it is not read on.
        otherStatus = status != 200;
        return !otherStatus &&
               keepUpToLimit(page, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const http::HttpStreamResult result = http::streamRequest(request);
    if (page.cut)
        return true;
    int status = Status::Ok;
    if (otherStatus || (result.error == 0 && result.status != 200))
        status = result.status >= 300 ? Status::fromHttpStatus(result.status) : Status::Failure;
    else if (result.error != 0)
        status = Status::fromWin32Error(result.error);
    if (status != Status::Ok) {
        error = "cannot download the page: " + statusText(status);
        return false;
    }
    return true;
}

bool readPage(const std::string& pageUrl, PageStart& page, std::string& error) {
    // Read as the plug-in reads its sources: sent as written.
    const std::optional<std::string> decoded = readWrittenUrl(pageUrl);
    if (!decoded) {
        error = "the page's URL holds a '%' that is not followed by two hexadecimal digits";
        return false;
    }
    const PXUrl url(*decoded);
    return equalsIgnoringCase(url.scheme(), "file") ? readPageFile(url, page, error)
                                                    : readPageOverHttp(url, page, error);
}

// Why a page gave no tag, in the words the user is told.
std::string noTagWords(const PageTag& tag, bool cut) {
    if (tag.tooDeep)
        return "the page is nested too deeply to be searched for the plug-in";
    if (cut)
        return "the page embeds no plug-in in its first " + std::to_string(kMaxPageBytes >> 20) +
               " MiB: it is longer, and was read only in part";
    return "the page embeds no plug-in";
}

} // namespace

bool pageMayNotOpen(const std::string& pageUrl, const std::string& source) {
    // The plug-in's reading of the source, so that a spelling it takes for a file is one here.
    const std::string resolved = com::resolveUrlReference(pageUrl, source);
    return !pageMayOpen(pageUrl, PXUrl(readWrittenUrl(resolved).value_or(resolved)));
}

NameValues npapiAttributes(const HostPage& page) {
    NameValues attributes = embedAttributes(page.tag);
    std::erase_if(attributes, [&](const auto& attribute) {
        return BaseController::isSourceParam(attribute.first) &&
               pageMayNotOpen(page.url, attribute.second);
    });
    return attributes;
}

std::string pageSource(const HostPage& page, HostOptions::Face face) {
    std::string source;
    if (face == HostOptions::Face::ActiveX) {
        const NameValues params = objectParams(page.tag);
        for (const std::string_view name : {"src", "ContentURL", "imgSource"}) {
            const auto last = std::find_if(params.rbegin(), params.rend(), [&](const auto& param) {
                return equalsIgnoringCase(param.first, name);
            });
            if (last != params.rend()) {
                source = last->second;
                break;
            }
        }
    } else {
        std::optional<std::string> kept;
        std::optional<std::string> leftOut;
        for (const auto& [name, value] : embedAttributes(page.tag))
            if (BaseController::isSourceParam(name))
                (pageMayNotOpen(page.url, value) ? leftOut : kept) = value;
        source = kept ? *kept : leftOut.value_or(std::string());
    }
    return source.empty() ? source : com::resolveUrlReference(page.url, source);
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
    bool cut = false;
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
        PageStart start;
        if (!readPage(page.url, start, error))
            return false;
        page.tag = findPluginTag(start.html);
        cut = start.cut;
    }
    if (page.tag.kind == PageTag::None) {
        error = noTagWords(page.tag, cut);
        return false;
    }
    return true;
}

} // namespace Parvix::host
