#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "plugin/context/DisplayUrl.h"
#include "plugin/context/FormatContextFactory.h"
#include "plugin/resources/PluginStrings.h"
#include "support/download/SimpleDownloader.h"
#include "support/util/PXCFormat.h"

namespace Parvix {

void WinController::viewDownloadFailed(int status) {
    setLastStatus(status);
    const std::string format(pluginString(PluginString::DownloadStopped));
    showStatusNotice(cFormat(format.c_str(), statusText(status, PXStatusOrigin::Server).c_str()));
}

void WinController::showStatusNotice(const std::string& text) {
    if (m_statusBar)
        m_statusBar->setText(0, text);
}

int WinController::startOpenFetch(FormatContextType type, std::optional<PXUrl> download) {
    if (!m_windowControl || !m_windowControl->window())
        return Status::PluginNoViewer;
    // Settings that cannot be read leave the defaults, which serve.
    DownloadSettings limits;
    (void)readDownloadSettings(limits);
    const unsigned generation = ++m_fetchGeneration;
    const auto current = [this, generation] {
        return generation == m_fetchGeneration && m_fetch != nullptr;
    };
    OpenFetch::Hooks hooks{[this, current] {
                               if (current())
                                   showDownloadProgress();
                           },
                           [this, current] {
                               if (current())
                                   openFetchEnded();
                           }};
    m_fetched = std::make_shared<Fetched>();
    // The job keeps what it fills alive, and reads nothing of the controller's.
    OpenFetch::Job job;
    if (download)
        job = [fetched = m_fetched, type,
               url = *download](const platform::http::FetchControls& controls) mutable {
            std::unique_ptr<PXIOStreamInf> stream;
            if (const int status = SimpleDownloader().openStream(url, controls, stream))
                return status;
            // Read here as far as it can be without the person, for however long its index
            // takes: the windows keep drawing meanwhile.
            return openDownloadedFormatContext(type, std::move(stream), fetched->context);
        };
    else
        job = [fetched = m_fetched, type,
               source = sourceUrl()](const platform::http::FetchControls&) {
            return createStreamedFormatContext(type, source, fetched->context);
        };
    // Posted to the control's window: it goes with the controller, so a note that comes while
    // the controller closes runs nothing.
    m_fetch = std::make_unique<OpenFetch>(m_ui, m_windowControl->window()->id(),
                                          download ? std::move(*download) : sourceUrl(), limits,
                                          std::move(job), std::move(hooks));
    showDownloadProgress();
    return Status::PluginOpenPending;
}

void WinController::showDownloadProgress() {
    const std::uint64_t kilobytes = m_fetch->takeProgress() / 1024;
    const std::string format(pluginString(PluginString::DownloadProgress));
    showStatusNotice(cFormat(format.c_str(), displayUrl(m_fetch->url()).c_str(),
                             static_cast<unsigned long long>(kilobytes)));
}

void WinController::stopOpen(int status) {
    if (!m_fetch)
        return;
    // Joins the worker; the end note it may have posted finds no fetch and does nothing.
    m_fetch.reset();
    m_fetched.reset();
    showStatusNotice({});
    endOpen(status);
    if (m_openEnded)
        m_openEnded(status);
}

void WinController::openFetchEnded() {
    // Its worker has posted its last note: the fetch goes at the end of this call.
    const std::unique_ptr<OpenFetch> fetch = std::move(m_fetch);
    const std::shared_ptr<Fetched> fetched = std::move(m_fetched);
    showStatusNotice({});
    m_holdMessages = true;
    int status = fetch->status();
    if (status == Status::Ok && !fetched->context)
        status = Status::PluginNoImage;
    if (status == Status::Ok)
        status = fetched->context->askPerson(prompts());
    if (status == Status::Ok)
        status = showContext(std::move(fetched->context));
    endOpen(status);
    if (m_openEnded)
        m_openEnded(status);
}

} // namespace Parvix
