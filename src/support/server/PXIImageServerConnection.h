#pragma once

#include "support/server/PXIServerConnection.h"
#include "support/url/PXUrl.h"

namespace Parvix {

// The HTTP carrier of the image server: every request is a GET of the server URL whose query
// holds, in this order, "cat" (always), "img" (when the source named an image), "txn" (the
// request) and "oif" = "wvxlet"; the reply is the response body. Subclasses supply the
// transport (download). Requests may run on several threads at once, each on its own copy of
// the server URL, which must not change meanwhile.
class PXIImageServerConnection : public PXIServerConnection {
public:
    PXIImageServerConnection() = default;
    virtual ~PXIImageServerConnection() = default;

    // The server URL becomes the source with only "cat" (its "cat" value, empty when it has none)
    // and "img" (its "item" value, else its "img" value, when non-empty), each percent-encoded
    // with the escapes it holds kept as written (percentEncodeKeepingEscapes): the source's
    // values keep the escapes of reserved characters that the page wrote. The scheme "pxcs"
    // becomes "http" and "pxcss" "https" (case-sensitive).
    [[nodiscard]] int setServerUrl(const PXUrl& source);
    const PXUrl& serverUrl() const { return m_serverUrl; }

    // txn=schema.
    [[nodiscard]] int requestSchema(std::unique_ptr<PXIOStreamInf>& reply) override;
    // txn = the request's bytes as upper-case hexadecimal, two digits each. A failed seek
    // answers its status, a request whose size is unknown Status::Failure.
    [[nodiscard]] int transact(PXIOStreamInf& request,
                               std::unique_ptr<PXIOStreamInf>& reply) override;
    // Fetches `url` and opens the reply body as a stream owned by the caller.
    [[nodiscard]] virtual int download(PXUrl& url, std::unique_ptr<PXIOStreamInf>& reply) = 0;

private:
    [[nodiscard]] int send(PXUrl& url, const char* transaction,
                           std::unique_ptr<PXIOStreamInf>& reply);

    PXUrl m_serverUrl;
};

} // namespace Parvix
