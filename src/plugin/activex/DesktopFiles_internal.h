#pragma once

#include "plugin/activex/Registration.h"

#include <string>

namespace Parvix::detail {

// Goes on past a failure, keeping the first.
class FirstFailure {
public:
    void operator()(long status) {
        if (m_status == 0)
            m_status = status;
    }
    long status() const { return m_status; }

private:
    long m_status = 0;
};

// Where the desktop's files go: `data` holds applications/ and mime/, `config` mimeapps.list.
struct DesktopFolders {
    std::string data;
    std::string config;
};

// The options' folders, else those of the base directory rules (or the system's). 0, or an
// HRESULT: 0x80070057 for a folder that is not absolute, 0x80070003 when there is no home.
[[nodiscard]] int findDesktopFolders(const RegistrationOptions& options, DesktopFolders& folders);

// The desktop entry of tellura-host, the MIME package of the Wavix and stream types (and the
// rebuilt MIME database), and the host as default application of the Wavix type and the jpip:
// and wvxlet: schemes. 0 or an HRESULT.
[[nodiscard]] int writeDesktopFiles(const RegistrationOptions& options,
                                    const DesktopFolders& folders);
// Takes out what writeDesktopFiles wrote and no other file or line; goes on past a failure and
// answers the first.
[[nodiscard]] int removeDesktopFiles(const RegistrationOptions& options,
                                     const DesktopFolders& folders);

} // namespace Parvix::detail
