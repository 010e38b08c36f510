#pragma once

// The WinINet and Win32 error numbers that the HTTP layer answers, since the download above it
// reports its failures to callers as those numbers.
namespace Parvix::platform::wininet {
inline constexpr int NotEnoughMemory = 8;
inline constexpr int WriteFault = 29;
inline constexpr int DiskFull = 112;
// A URL longer than a request may carry (Win32's number for a name that is too long).
inline constexpr int UrlTooLong = 206;
// A download's own limits (FetchControls): its body is larger than its size limit, or it ran
// longer than its time limit.
inline constexpr int FileTooLarge = 223;
inline constexpr int TimeLimit = 1460;
inline constexpr int Timeout = 12002;
inline constexpr int InternalError = 12004;
inline constexpr int InvalidUrl = 12005;
inline constexpr int UnrecognizedScheme = 12006;
inline constexpr int NameNotResolved = 12007;
inline constexpr int IncorrectPassword = 12014;
inline constexpr int OperationCancelled = 12017;
inline constexpr int CannotConnect = 12029;
inline constexpr int ConnectionAborted = 12030;
inline constexpr int ConnectionReset = 12031;
inline constexpr int ForceRetry = 12032;
inline constexpr int InvalidCa = 12045;
inline constexpr int InvalidServerResponse = 12152;
inline constexpr int RedirectFailed = 12156;
inline constexpr int SecurityChannelError = 12157;
// No download is kept, so none is made, without a cache folder of the user's own: it could not be
// made, or it is a link, another user's, or writable by others (UrlCache.h).
inline constexpr int UnableToCacheFile = 12158;
} // namespace Parvix::platform::wininet
