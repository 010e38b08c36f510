#include "host/HostFaces.h"

#include "host/HostWindow.h"
#include "host/IncompleteView.h"
#include "host/SettleLimit.h"
#include "host/SnapshotFile.h"
#include "host/SourceFailure.h"
#include "host/TerminalLine.h"

#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Moniker.h"
#include "platform/com/OleControl.h"
#include "platform/com/Text.h"
#include "platform/com/UrlClientSite.h"
#include "platform/npapi/NpapiFunctions.h"
#include "platform/ui/DrawContext.h"
#include "plugin/PluginIds.h"
#include "plugin/controller/ViewSettle.h"
#include "plugin/face/ControlHost.h"
#include "plugin/resources/PluginStrings.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix::host {

namespace com = platform::com;
namespace np = platform::npapi;
namespace ui = platform::ui;

namespace {

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

// Draws with `draw` into a picture of the window's size and writes it as a PNG in the target's
// place (see writeSnapshotPng: a failed write leaves an older file as it was). `draw` answers
// whether the plug-in drew. Empty when written, else why not, in words.
std::string writeSnapshot(const HostOptions& options,
                          const std::function<bool(ui::DrawContext&)>& draw) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.width, options.height),
                    &cairo_surface_destroy);
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS)
        return cairoFailureWords(status);
    bool drew = false;
    {
        ui::DrawContext dc(surface.get(), {0, 0, options.width, options.height});
        drew = draw(dc);
    }
    if (!drew)
        return "the plug-in drew no picture";
    cairo_surface_mark_dirty(surface.get());
    return writeSnapshotPng(surface.get(), options.snapshot);
}

// Splits "Name(a,b,c)" into the name and its arguments as texts.
bool parseCall(const std::string& call, std::string& name, std::vector<std::string>& args) {
    const std::size_t open = call.find('(');
    if (open == std::string::npos || call.empty() || call.back() != ')')
        return false;
    name = call.substr(0, open);
    const std::string inside = call.substr(open + 1, call.size() - open - 2);
    std::size_t start = 0;
    while (!inside.empty() && start <= inside.size()) {
        const std::size_t comma = std::min(inside.find(',', start), inside.size());
        args.push_back(inside.substr(start, comma - start));
        start = comma + 1;
    }
    return !name.empty();
}

std::optional<std::int32_t> dispatchNumber(com::IDispatch& script, std::u16string_view name) {
    com::DISPID id = 0;
    com::VARIANT value;
    if (com::FAILED(script.GetIDsOfNames(name, id)) || com::FAILED(script.Invoke(id, {}, &value)))
        return std::nullopt;
    return value.lVal();
}

std::optional<std::int32_t> pluginNumber(const np::NPPluginFuncs& plugin, np::NPInstance& instance,
                                         int variable) {
    std::int32_t value = 0;
    if (!plugin.getvalue || plugin.getvalue(&instance, variable, &value) != np::kNoError)
        return std::nullopt;
    return value;
}

// What a face's instance answers of its image: whether it shows one, its last status, what the
// view lacked when the last draw took its picture, and the sample type of an image its display
// could not show.
struct ImageOutcome {
    std::optional<std::int32_t> shown;
    std::optional<std::int32_t> status;
    std::optional<std::int32_t> drawn;
    std::optional<std::int32_t> refused;

    // The open has ended, one way or the other.
    bool decided() const { return (shown && *shown != 0) || (status && *status != 0); }
};

// Why the page's source (as the face opened it, see pageSource) did not open, in words: a page
// from the web refused a local file, or what the source's failure says. A file the plug-in would
// not open for the page is not looked at here either: what it is, or whether it is there, is no
// business of the page's.
std::string openFailureText(const HostPage& page, const std::string& source,
                            const ImageOutcome& outcome) {
    const int status = outcome.status.value_or(0);
    if (!source.empty() && pageMayNotOpen(page.url, source))
        return status == Status::PluginBadSource
                   ? statusText("a page from the web may not show a file of this computer", status)
                   : statusText(status, urlStatusOrigin(source));
    return urlFailureText(source, status, PXSampleType(outcome.refused.value_or(0)));
}

// The run's deadline is the one deadline of its waits only while neither face ends its own wait
// sooner: a host may shorten a face's wait, never lengthen it.
static_assert(kRunWaitLimit <= kHeadlessDrawLimit);

// What is left until the run's deadline, in the plug-in's whole seconds (at least 1, which is
// the least it takes): rounded up, so the wait is never cut short of the run's.
std::int32_t secondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    return std::int32_t(std::clamp<std::chrono::seconds::rep>(
        left.count(), 1, std::numeric_limits<std::int32_t>::max()));
}

bool imageShown(const ImageOutcome& outcome) {
    return outcome.shown && *outcome.shown != 0;
}

// What the open came to, told on standard error: 0 when the image shows whole; else why, and 1.
// The image did not open, or shows only in part (opened without its password, or streamed from a
// server whose downloads failed).
// `unended` tells an open that had not ended when the run stopped waiting for it.
int tellOutcome(const HostPage& page, const std::string& source, const std::string& title,
                const ImageOutcome& outcome, const std::string& unended) {
    const int status = outcome.status.value_or(0);
    if (!imageShown(outcome)) {
        printLine(stderr, "tellura-host: the image did not open: " + title + ": " +
                              (status != 0 ? openFailureText(page, source, outcome) : unended));
        return 1;
    }
    if (status != 0) {
        printLine(stderr,
                  "tellura-host: the image is not shown whole: " + urlFailureText(source, status));
        return 1;
    }
    return 0;
}

// The end of a run that was to write a snapshot (`unwritten`: why it was not written, empty when
// it was): its path printed when it was written and the image shows (a picture of an image shown
// only in part is written all the same: it shows what there is), and the outcome told: the
// open's, or else what the picture taken lacks.
int snapshotOutcome(const HostOptions& options, const HostPage& page, const std::string& source,
                    const std::string& title, const std::string& unwritten,
                    const ImageOutcome& outcome) {
    if (!unwritten.empty()) {
        printLine(stderr, "tellura-host: cannot write " + options.snapshot + ": " + unwritten);
        return 1;
    }
    if (imageShown(outcome))
        printLine(stdout, options.snapshot);
    // Headless the plug-in ends an open its wait outlasts, and tells it; with a display the
    // screen's wait may run out first.
    if (const int told =
            tellOutcome(page, source, title, outcome, statusText(Status::PluginOpenWaitRanOut));
        told != 0)
        return told;
    const auto drawn = DrawnView(outcome.drawn.value_or(0));
    if (drawn == DrawnView::Whole)
        return 0;
    if (drawn == DrawnView::NoMemory) {
        printStatusLine(stderr, "tellura-host: the image is not shown whole: ", Status::NoMemory);
        return 1;
    }
    std::fprintf(stderr, "tellura-host: the image is not shown whole: %s\n",
                 drawn == DrawnView::StillLoading ? kStillLoadingWords : kStoppedShortWords);
    return 1;
}

// Whether the plug-in told the failure in a message of its own: a locked image opened without
// its password says so itself.
bool toldByThePlugin(int status) {
    return status == Status::LockNoKey || status == Status::LockWrongPassword;
}

// With a display and no snapshot: the window runs until it is closed, or until an open that
// failed was told in a message over it and the message was dismissed, as a browser would tell
// it; then the outcome is told as a snapshot's. An image that shows only in part is told in a
// message too, as soon as its first failure comes, and stays until the window is closed.
int runWindow(HostWindow& window, const HostPage& page, const std::string& source,
              const std::string& title, const std::function<ImageOutcome()>& asked) {
    window.run([&]() -> std::optional<HostWindow::Message> {
        const ImageOutcome outcome = asked();
        const int status = outcome.status.value_or(0);
        if (!outcome.decided())
            return std::nullopt;
        if (!imageShown(outcome))
            return HostWindow::Message{std::string(pluginString(PluginString::OpenFailedTitle)),
                                       title + ": " + openFailureText(page, source, outcome), true};
        if (status == 0 || toldByThePlugin(status))
            return std::nullopt;
        return HostWindow::Message{std::string(pluginString(PluginString::ShownInPartTitle)),
                                   title + ": " + urlFailureText(source, status), false};
    });
    return tellOutcome(page, source, title, asked(), "the window closed before the open ended");
}

} // namespace

int runActiveX(const HostOptions& options, const PluginLibrary& library, const HostPage& page,
               const std::string& title, std::chrono::steady_clock::time_point deadline) {
    // Declared first, so that it goes last: the control's window leaves the socket before the
    // socket's window goes.
    std::unique_ptr<HostWindow> window;
    const auto factory = library.factory(std::string(kControlClassId));
    com::ComPtr<com::IOleObject> object;
    if (!factory ||
        com::FAILED(factory->CreateInstance(nullptr, com::IOleObject::iid, object.putVoid()))) {
        std::fprintf(stderr, "tellura-host: the library makes no control\n");
        return 1;
    }
    com::ComPtr<com::IPersistPropertyBag> persist;
    com::ComPtr<com::IOleInPlaceControl> inPlace;
    com::ComPtr<com::IViewObject> view;
    com::ComPtr<com::IDispatch> script;
    if (com::FAILED(object.as(persist)) || com::FAILED(object.as(inPlace)) ||
        com::FAILED(object.as(view)) || com::FAILED(object.as(script)))
        return 1;
    // What the host asks of the plug-in's UI layer, in ambient properties of its site (answers
    // come only with --headless: parseHostOptions sees to that).
    com::UrlClientSite::Ambient ambient{
        {kAmbientHeadless, com::VARIANT::boolean(options.headless)}};
    if (!options.answers.empty())
        ambient.emplace_back(kAmbientDialogAnswers,
                             com::VARIANT::bstr(com::toUtf16(options.answers)));
    (void)object->SetClientSite(
        com::makeObject<com::UrlClientSite>(page.url, std::move(ambient)).get());
    const auto bag = com::makeObject<com::MemoryPropertyBag>();
    for (const auto& [name, value] : objectParams(page.tag))
        (void)bag->Write(com::toUtf16(name), com::VARIANT::bstr(com::toUtf16(value)));
    (void)persist->Load(bag.get());

    if (!options.headless)
        window = std::make_unique<HostWindow>(options.width, options.height, title);
    if (const com::HRESULT made = inPlace->CreateControlWindow(
            window ? window->socketId() : 0, {0, 0, options.width, options.height});
        com::FAILED(made)) {
        // Why, as the control kept it; memory that ran out, without asking or allocating.
        const int why = made == com::E_OUTOFMEMORY
                            ? Status::NoMemory
                            : dispatchNumber(*script, u"LastStatus").value_or(0);
        if (why != 0)
            printStatusLine(stderr, "tellura-host: the control made no window: ", why);
        else
            std::fprintf(stderr, "tellura-host: the control made no window\n");
        return 1;
    }
    {
        const com::VARIANT limit = com::VARIANT::i4(secondsLeft(deadline));
        com::DISPID id = 0;
        if (com::SUCCEEDED(script->GetIDsOfNames(u"SetSettleLimit", id)))
            (void)script->Invoke(id, {&limit, 1}, nullptr);
    }
    const auto drawInto = [&](ui::DrawContext& dc) {
        return view->Draw(&dc, {0, 0, options.width, options.height}) == com::S_OK;
    };
    if (!options.call.empty()) {
        // The call comes once the image is open: a first draw lets it open.
        if (options.headless) {
            Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1),
                            &cairo_surface_destroy);
            ui::DrawContext dc(scratch.get(), {0, 0, 1, 1});
            (void)view->Draw(&dc, {0, 0, 1, 1});
        }
        std::string name;
        std::vector<std::string> texts;
        com::DISPID id = 0;
        if (!parseCall(options.call, name, texts) ||
            com::FAILED(script->GetIDsOfNames(com::toUtf16(name), id))) {
            printLine(stderr, "tellura-host: no such call: " + options.call);
            return 2;
        }
        std::vector<com::VARIANT> args;
        for (const std::string& text : texts)
            args.push_back(com::VARIANT::bstr(com::toUtf16(text)));
        if (com::FAILED(script->Invoke(id, args, nullptr))) {
            printLine(stderr, "tellura-host: the call failed: " + options.call);
            return 2;
        }
    }
    const std::function<ImageOutcome()> asked = [&] {
        return ImageOutcome{
            dispatchNumber(*script, u"ImageShown"), dispatchNumber(*script, u"OpenStatus"),
            dispatchNumber(*script, u"DrawnView"), dispatchNumber(*script, u"RefusedSampleType")};
    };
    const std::string source = pageSource(page, options.face);
    if (window && options.snapshot.empty())
        return runWindow(*window, page, source, title, asked);
    std::string unwritten;
    if (window) {
        // What the screen shows, once the view settled: a draw waits for the tiles under way,
        // whose results the loop then paints, so the screen is quiet only when none is left.
        Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1),
                        &cairo_surface_destroy);
        unwritten = window->capture(options.snapshot, options.width, options.height, [&] {
            {
                ui::DrawContext dc(scratch.get(), {0, 0, 1, 1});
                (void)view->Draw(&dc, {0, 0, 1, 1});
            }
            return asked().decided();
        });
    } else {
        unwritten = writeSnapshot(options, drawInto);
    }
    return snapshotOutcome(options, page, source, title, unwritten, asked());
}

int runNpapi(const HostOptions& options, const PluginLibrary& library, const HostPage& page,
             const std::string& title, std::chrono::steady_clock::time_point deadline) {
    static np::NPNetscapeFuncs browser{};
    // The page the instance asked for, resolved: its stream goes to the instance next.
    static std::vector<std::pair<np::NPP, std::string>> requested;
    static std::string pageUrl;
    // What the host asks of the plug-in's UI layer (headless, with the answers file or none).
    static bool headless;
    static std::string answersFile;
    pageUrl = page.url;
    headless = options.headless;
    answersFile = options.answers;
    browser.size = sizeof browser;
    browser.version = (0 << 8) | 9;
    browser.geturl = [](np::NPP instance, const char* url, const char*) -> np::NPError {
        if (!instance || !url)
            return np::kInvalidInstance;
        requested.emplace_back(instance, com::resolveUrlReference(pageUrl, url));
        return np::kNoError;
    };
    browser.getvalue = [](np::NPP instance, int variable, void* value) -> np::NPError {
        if (!instance || !value)
            return np::kGenericError;
        if (variable == np::kDocumentUrl)
            *static_cast<const char**>(value) = pageUrl.c_str();
        else if (variable == np::kHostHeadless)
            *static_cast<std::int32_t*>(value) = headless ? 1 : 0;
        else if (variable == np::kHostDialogAnswers && !answersFile.empty())
            *static_cast<const char**>(value) = answersFile.c_str();
        else
            return np::kGenericError;
        return np::kNoError;
    };
    np::NPPluginFuncs plugin{};
    plugin.size = sizeof plugin;
    if (library.getEntryPoints(&plugin) != np::kNoError ||
        library.initialize(&browser) != np::kNoError) {
        std::fprintf(stderr, "tellura-host: the plug-in refused the browser\n");
        return 1;
    }
    const NameValues attributes = npapiAttributes(page);
    std::vector<const char*> names, values;
    std::string mime;
    for (const auto& [name, value] : attributes) {
        names.push_back(name.c_str());
        values.push_back(value.c_str());
        if (name == "type")
            mime = value;
    }
    np::NPInstance instance{};
    if (plugin.newp(mime.c_str(), &instance, np::kModeEmbed, std::int16_t(names.size()),
                    names.data(), values.data(), nullptr) != np::kNoError) {
        std::fprintf(stderr, "tellura-host: the plug-in made no instance\n");
        library.shutdown();
        return 1;
    }
    if (plugin.setvalue) {
        std::int32_t seconds = secondsLeft(deadline);
        (void)plugin.setvalue(&instance, np::kSettleLimit, &seconds);
    }
    std::unique_ptr<HostWindow> window;
    if (!options.headless)
        window = std::make_unique<HostWindow>(options.width, options.height, title);
    np::NPWindow npWindow{};
    // Headless there is no X11 window: any handle that is not null stands for the host's.
    npWindow.window = window ? window->socketId() : 1;
    npWindow.width = std::uint32_t(options.width);
    npWindow.height = std::uint32_t(options.height);
    npWindow.clipRect = {0, 0, options.width, options.height};
    (void)plugin.setwindow(&instance, &npWindow);
    for (std::size_t i = 0; i < requested.size(); ++i) {
        np::NPStream stream{};
        stream.url = requested[i].second.c_str();
        std::uint16_t type = np::kStreamNormal;
        (void)plugin.newstream(requested[i].first, "text/html", &stream, false, &type);
    }
    int result = 0;
    const std::function<ImageOutcome()> asked = [&] {
        return ImageOutcome{pluginNumber(plugin, instance, np::kImageShown),
                            pluginNumber(plugin, instance, np::kOpenStatus),
                            pluginNumber(plugin, instance, np::kDrawnView),
                            pluginNumber(plugin, instance, np::kRefusedSampleType)};
    };
    const std::string source = pageSource(page, options.face);
    if (window && options.snapshot.empty()) {
        result = runWindow(*window, page, source, title, asked);
    } else if (window) {
        // What the screen shows, once the view settled: a print waits for the tiles under way,
        // whose results the loop then paints, so the screen is quiet only when none is left.
        Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1),
                        &cairo_surface_destroy);
        const std::string unwritten =
            window->capture(options.snapshot, options.width, options.height, [&] {
                {
                    ui::DrawContext dc(scratch.get(), {0, 0, 1, 1});
                    np::NPPrint print{&dc, 0, 0, 1, 1};
                    plugin.print(&instance, &print);
                }
                return asked().decided();
            });
        result = snapshotOutcome(options, page, source, title, unwritten, asked());
    } else {
        const std::string unwritten = writeSnapshot(options, [&](ui::DrawContext& dc) {
            np::NPPrint print{&dc, 0, 0, std::uint32_t(options.width),
                              std::uint32_t(options.height)};
            plugin.print(&instance, &print);
            return true;
        });
        result = snapshotOutcome(options, page, source, title, unwritten, asked());
    }
    (void)plugin.destroy(&instance, nullptr);
    library.shutdown();
    return result;
}

} // namespace Parvix::host
