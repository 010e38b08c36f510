#include "plugin/controller/WinController.h"

#include "core/PXStatus.h"

#include <new>

namespace Parvix {

int WinController::showImageProperties() {
    if (!m_imageProperties) {
        const platform::ui::WindowId owner = ownerWindow();
        std::unique_ptr<CImagePropDialog> dialog(new (std::nothrow) CImagePropDialog(*this, m_ui));
        if (!dialog)
            return Status::NoMemory;
        // A dialog that could not be made whole is not kept: the next command tries again.
        if (const int status = dialog->create(owner))
            return status;
        m_imageProperties = std::move(dialog);
    }
    m_imageProperties->show();
    return Status::Ok;
}

int WinController::remakeImageProperties() {
    m_imageProperties.reset();
    const int status = showImageProperties();
    setLastStatus(status);
    return status;
}

} // namespace Parvix
