#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>

namespace Parvix::platform::com {

// What a protocol hands back to the thread that started it (Switch, then Continue there).
struct ProtocolData {
    std::uint32_t flags = 0;
    void* data = nullptr;
    std::uint32_t size = 0;
};

// Progress codes of ReportProgress, Windows' numbers.
inline constexpr std::uint32_t BINDSTATUS_FINDINGRESOURCE = 1;
inline constexpr std::uint32_t BINDSTATUS_CONNECTING = 2;
inline constexpr std::uint32_t BINDSTATUS_SENDINGREQUEST = 11;
inline constexpr std::uint32_t BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE = 22;

// Flags of ReportData.
inline constexpr std::uint32_t BSCF_FIRSTDATANOTIFICATION = 1;
inline constexpr std::uint32_t BSCF_INTERMEDIATEDATANOTIFICATION = 2;
inline constexpr std::uint32_t BSCF_LASTDATANOTIFICATION = 4;
inline constexpr std::uint32_t BSCF_DATAFULLYAVAILABLE = 8;

// The host's side of one navigation. Texts are zero-terminated UTF-16 and may be null.
struct IInternetProtocolSink : IUnknown {
    static constexpr GUID iid{
        0xEC123701, 0xF003, 0x46B0, {0x8E, 0x54, 0x2A, 0x9C, 0x0A, 0xFA, 0xA8, 0xC8}};

    virtual HRESULT Switch(const ProtocolData& data) = 0;
    virtual HRESULT ReportProgress(std::uint32_t statusCode, const char16_t* text) = 0;
    // `progress` and `progressMax` count bytes.
    virtual HRESULT ReportData(std::uint32_t flags, std::uint32_t progress,
                               std::uint32_t progressMax) = 0;
    // The navigation is over: `result` says how it went; a host reads no more after it.
    virtual HRESULT ReportResult(HRESULT result, std::uint32_t error, const char16_t* text) = 0;

protected:
    ~IInternetProtocolSink() = default;
};

// The handler of a URL scheme, one object per navigation.
struct IInternetProtocol : IUnknown {
    static constexpr GUID iid{
        0xB4776DDD, 0xF6E1, 0x484C, {0x85, 0x3A, 0x0E, 0xC5, 0x7D, 0xF6, 0x3C, 0x0C}};

    // `url` is zero-terminated UTF-16.
    virtual HRESULT Start(const char16_t* url, IInternetProtocolSink* sink,
                          std::uint32_t flags) = 0;
    virtual HRESULT Continue(const ProtocolData& data) = 0;
    virtual HRESULT Abort(HRESULT reason, std::uint32_t options) = 0;
    virtual HRESULT Terminate(std::uint32_t options) = 0;
    virtual HRESULT Suspend() = 0;
    virtual HRESULT Resume() = 0;
    // Copies up to `count` bytes and stores how many it copied in `read`.
    virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
    virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position) = 0;
    virtual HRESULT LockRequest(std::uint32_t options) = 0;
    virtual HRESULT UnlockRequest() = 0;

protected:
    ~IInternetProtocol() = default;
};

} // namespace Parvix::platform::com
