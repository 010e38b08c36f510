#include "plugin/npapi/PXNSPluginBase.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>

namespace Parvix {

namespace np = platform::npapi;
namespace ui = platform::ui;

namespace {

ui::Size sizeOf(std::uint32_t width, std::uint32_t height) {
    return {static_cast<int>(std::min<std::uint32_t>(width, INT_MAX)),
            static_cast<int>(std::min<std::uint32_t>(height, INT_MAX))};
}

} // namespace

PXNSPluginBase::PXNSPluginBase(np::NPP instance, const np::NPNetscapeFuncs* browser, ui::Ui& ui)
    : m_instance(instance), m_browser(browser), m_control(std::make_unique<CNSNimbraPlugin>(ui)) {}

np::NPError PXNSPluginBase::init(std::int16_t argc, const char* const* argn,
                                 const char* const* argv) {
    if (!m_control)
        return np::kNoError;
    m_control->controller().setEmbeddingPage(documentUrl());
    if (!argn || !argv)
        return np::kNoError;
    for (int i = 0; i < std::max<int>(argc, 0); ++i) {
        if (!argn[i])
            continue;
        const char* value = argv[i] ? argv[i] : "";
        if (BaseController::isSourceParam(argn[i]))
            m_writtenSource = value;
        (void)m_control->controller().setParam(argn[i], value);
    }
    return np::kNoError;
}

np::NPError PXNSPluginBase::destroy() {
    m_control.reset();
    m_window = nullptr;
    return np::kNoError;
}

np::NPError PXNSPluginBase::setWindow(np::NPWindow* window) {
    // Kept, a window without a handle would make the real one that follows look like a second
    // window (refused) or a resize of a control that was never made.
    if (!window || window->window == 0 || !m_control)
        return np::kNoError;
    if (m_window && m_window != window)
        return np::kGenericError;
    const ui::Size size = sizeOf(window->width, window->height);
    if (m_window) {
        m_control->resize(size);
        return np::kNoError;
    }
    m_window = window;
    // A failure leaves the logo, or nothing, in the browser's window; the browser is not told,
    // but the open that cannot run keeps the failure as its status, for the getvalue that asks.
    if (const int made = m_control->createControlWindow(window->window, size)) {
        m_control->controller().refuseOpen(made);
        return np::kNoError;
    }
    if (m_control->controller().sourceUrl().kind() == PXUrlRelative)
        fetchRelativeSource();
    else
        (void)m_control->controller().open();
    return np::kNoError;
}

std::string PXNSPluginBase::documentUrl() const {
    const char* url = nullptr;
    if (m_browser && m_browser->getvalue &&
        m_browser->getvalue(m_instance, np::kDocumentUrl, static_cast<void*>(&url)) ==
            np::kNoError &&
        url)
        return url;
    return {};
}

void PXNSPluginBase::fetchRelativeSource() {
    // As the page wrote it: the browser resolves it and hands it back in the stream's URL, whose
    // file's name is decoded once. Decoded here as well, a '%' of the name would be decoded twice.
    const std::string& url = m_writtenSource;
    // Set first: a browser may deliver the stream before geturl returns.
    m_awaitingStream = true;
    const np::NPError fetched = m_browser && m_browser->geturl
                                    ? m_browser->geturl(m_instance, url.c_str(), nullptr)
                                    : np::kGenericError;
    if (fetched != np::kNoError && m_awaitingStream) {
        m_awaitingStream = false;
        // No stream will come: open refuses the relative source with its status, kept as the
        // last status, and leaves the logo up.
        (void)m_control->controller().open();
    }
}

np::NPError PXNSPluginBase::newStream(const np::NPStream* stream) {
    if (!m_control || !stream || !stream->url)
        return np::kGenericError;
    // Undecoded: a file's name is decoded once from the source, and a second decoding would turn
    // an escaped '%' in it into another character.
    (void)m_control->controller().setParam("src", stream->url);
    if (m_awaitingStream) {
        m_awaitingStream = false;
        (void)m_control->controller().open();
    }
    return np::kGenericError;
}

void PXNSPluginBase::print(const np::NPPrint& print) {
    if (!m_control || !print.target)
        return;
    m_control->print(*print.target, {print.x, print.y}, sizeOf(print.width, print.height));
}

np::NPError PXNSPluginBase::getValue(int variable, void* value) const {
    if (!m_control)
        return np::kGenericError;
    WinController& controller = m_control->controller();
    std::int32_t answer = 0;
    if (variable == np::kImageShown)
        answer = controller.hasImage() ? 1 : 0;
    else if (variable == np::kOpenStatus)
        answer = controller.openStatus();
    else if (variable == np::kDrawnView)
        answer = static_cast<std::int32_t>(m_control->drawnView());
    else if (variable == np::kRefusedSampleType)
        answer = static_cast<std::int32_t>(controller.refusedSampleType());
    else
        return np::kGenericError;
    *static_cast<std::int32_t*>(value) = answer;
    return np::kNoError;
}

np::NPError PXNSPluginBase::setValue(int variable, const void* value) {
    if (!m_control || variable != np::kSettleLimit)
        return np::kGenericError;
    const std::int32_t seconds = *static_cast<const std::int32_t*>(value);
    if (seconds <= 0)
        return np::kGenericError;
    m_control->setSettleLimit(std::chrono::seconds(seconds));
    return np::kNoError;
}

} // namespace Parvix
