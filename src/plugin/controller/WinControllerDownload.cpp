#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"
#include "core/PXStatusText.h"
#include "plugin/context/DisplayUrl.h"
#include "plugin/resources/PluginStrings.h"
#include "support/util/PXCFormat.h"

namespace Parvix {

void WinController::viewDownloadFailed(int status) {
    setLastStatus(status);
    const std::string format(pluginString(PluginString::DownloadStopped));
    showStatusNotice(cFormat(format.c_str(), statusText(status).c_str()));
}

void WinController::showStatusNotice(const std::string& text) {
    if (m_statusBar)
        m_statusBar->setText(0, text);
}

int WinController::startWholeDownload(FormatContextType type, PXUrl url) {
    if (!m_windowControl || !m_windowControl->window())
        return Status::PluginNoViewer;
    // Settings that cannot be read leave the defaults, which serve.
    DownloadSettings limits;
    (void)readDownloadSettings(limits);
    const unsigned generation = ++m_downloadGeneration;
    const auto current = [this, generation] {
        return generation == m_downloadGeneration && m_download != nullptr;
    };
    WholeDownload::Hooks hooks{[this, current] {
                                   if (current())
                                       showDownloadProgress();
                               },
                               [this, current] {
                                   if (current())
                                       wholeDownloadEnded();
                               }};
    m_downloadType = type;
    // Posted to the control's window: it goes with the controller, so a note that comes while
    // the controller closes runs nothing.
    m_download = std::make_unique<WholeDownload>(m_ui, m_windowControl->window()->id(),
                                                 std::move(url), limits, std::move(hooks));
    showDownloadProgress();
    return Status::PluginOpenPending;
}

void WinController::showDownloadProgress() {
    const std::uint64_t kilobytes = m_download->takeProgress() / 1024;
    const std::string format(pluginString(PluginString::DownloadProgress));
    showStatusNotice(cFormat(format.c_str(), displayUrl(m_download->url()).c_str(),
                             static_cast<unsigned long long>(kilobytes)));
}

void WinController::wholeDownloadEnded() {
    // Its worker has posted its last note: the download goes at the end of this call.
    const std::unique_ptr<WholeDownload> download = std::move(m_download);
    showStatusNotice({});
    int status = download->status();
    if (status == Status::Ok)
        status = finishOpen(m_downloadType, download->takeStream());
    endOpen(status);
    if (m_openEnded)
        m_openEnded(status);
}

} // namespace Parvix
