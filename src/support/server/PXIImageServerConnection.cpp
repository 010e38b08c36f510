/*
 * Builds the image server's request URL and sends requests over it. setServerUrl keeps a reduced,
 * rewritten copy of a source URL. Each request copies that URL, appends the transaction and the
 * output format through send, and hands the copy to the subclass's download. Every public method
 * returns its status through statusOf or statusOfVoid.
 */
#include "support/server/PXIImageServerConnection.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/url/PXPercentCoding.h"
#include "support/util/PXText.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace Parvix {
namespace {

constexpr const char* catalogueKey = "cat";
constexpr const char* imageKey = "img";
constexpr const char* itemKey = "item";
constexpr const char* transactionKey = "txn";
constexpr const char* formatKey = "oif";
constexpr const char* outputFormat = "wvxlet";
constexpr const char* schemaTransaction = "schema";

std::string_view textOf(const char* value) {
    return value ? std::string_view(value) : std::string_view();
}

bool isPresent(const char* value) {
    return value && value[0] != '\0';
}

} // namespace

int PXIImageServerConnection::setServerUrl(const PXUrl& source) {
    return statusOfVoid([&] {
        m_serverUrl = source;
        // Clearing the query drops every source parameter; only cat and img are put back, cat
        // first, so the order the header gives holds.
        m_serverUrl.clearQuery();
        m_serverUrl.addQueryParameter(
            catalogueKey,
            percentEncodeKeepingEscapes(textOf(source.queryValue(catalogueKey))).c_str());
        const char* item = source.queryValue(itemKey);
        // A present but empty item falls back to img, so item= with img=7 gives img=7.
        const char* image = isPresent(item) ? item : source.queryValue(imageKey);
        if (isPresent(image))
            m_serverUrl.addQueryParameter(imageKey, percentEncodeKeepingEscapes(image).c_str());
        if (m_serverUrl.scheme() == "pxcs")
            m_serverUrl.setScheme("http");
        else if (m_serverUrl.scheme() == "pxcss")
            m_serverUrl.setScheme("https");
    });
}

int PXIImageServerConnection::requestSchema(std::unique_ptr<PXIOStreamInf>& reply) {
    return statusOf([&] {
        // Each request works on its own copy, so the parameters send appends never reach
        // m_serverUrl, and requests running at once share nothing they write.
        PXUrl url = m_serverUrl;
        return send(url, schemaTransaction, reply);
    });
}

int PXIImageServerConnection::transact(PXIOStreamInf& request,
                                       std::unique_ptr<PXIOStreamInf>& reply) {
    return statusOf([&] {
        PXUrl url = m_serverUrl;
        // Seeking to the end and reading the position gives the size, used only to reserve two
        // characters per byte; the rewind that follows sends the request whole, whatever its
        // position.
        if (const int status = request.seek(0, PXSeekEnd); status != Status::Ok)
            return status;
        const std::int64_t size = request.tell();
        if (size < 0)
            return Status::Failure;
        std::string text;
        text.reserve(static_cast<std::size_t>(size) * 2);
        if (const int status = request.seek(0, PXSeekBegin); status != Status::Ok)
            return status;
        std::uint8_t byte = 0;
        // Reads one byte at a time until a read returns anything but 1; bytes 0x0A 0xFF become
        // 0AFF.
        while (request.read(&byte, 1) == 1) {
            char hex[2];
            hexEncodeUpper(&byte, &byte + 1, hex);
            text.append(hex, 2);
        }
        return send(url, text.c_str(), reply);
    });
}

int PXIImageServerConnection::send(PXUrl& url, const char* transaction,
                                   std::unique_ptr<PXIOStreamInf>& reply) {
    // Appended after cat and img, so txn and oif always end the query.
    url.addQueryParameter(transactionKey, transaction);
    url.addQueryParameter(formatKey, outputFormat);
    return download(url, reply);
}

} // namespace Parvix
