#include "wavix/wx3/DB.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/stage/PXIDelegates.h"
#include "wavix/wx3/DBHeaderWindow.h"
#include "wavix/wx3/WX3StreamBounds.h"

#include <algorithm>
#include <vector>

namespace Parvix {

namespace {

// The status of a failed position query: the stream's error, never a success.
int positionError(PXIOStreamInf& stream) {
    const int error = stream.lastError();
    return error != Status::Ok ? error : Status::WX3ShortRead;
}

// a + b, or nothing when the sum leaves the signed 64-bit range of stream positions.
bool checkedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    constexpr std::uint64_t kMax = (std::uint64_t(1) << 63) - 1;
    if (a > kMax || b > kMax - a)
        return false;
    out = a + b;
    return true;
}

} // namespace

bool DB::equals(const DB& other) const {
    if (m_proxies.size() != other.m_proxies.size())
        return false;
    auto theirs = other.m_proxies.begin();
    for (const DBObjectProxy& mine : m_proxies) {
        if (!mine.equals(*theirs))
            return false;
        ++theirs;
    }
    return true;
}

int DB::readAll(PXIOStreamInf& stream) {
    return readObjects(stream, DBLengthToEnd);
}

PXIOStreamInf& DB::streamOrNullStream() {
    if (m_headerCopy)
        return *m_headerCopy;
    if (!m_nullStream.isOpened())
        (void)m_nullStream.open();
    return m_nullStream;
}

DBObjectProxy* DB::append(const DBObjectType& type, std::unique_ptr<DBObjectProxyImp> imp) {
    DBObjectProxy* proxy = nullptr;
    const int status =
        statusOfVoid([&] { proxy = &m_proxies.emplace_back(*this, type.pack(), std::move(imp)); });
    return status == Status::Ok ? proxy : nullptr;
}

DBObjectProxy* DB::addObject(std::unique_ptr<DBObject> object) {
    const DBObject& added = *object;
    std::unique_ptr<DBObjectProxyImp> imp;
    if (statusOfVoid([&] { imp = std::make_unique<DBObjectProxyImpObject>(std::move(object)); }) !=
        Status::Ok)
        return nullptr;
    return append(added.type(), std::move(imp));
}

DBObjectProxy* DB::addIndirectObject(std::unique_ptr<DBObjectType> type,
                                     std::unique_ptr<DBIndirectStreamDelegate> delegate) {
    std::unique_ptr<DBObjectProxyImp> imp;
    if (statusOfVoid([&] {
            imp = std::make_unique<DBObjectProxyImpIndirectStream>(std::move(delegate));
        }) != Status::Ok)
        return nullptr;
    return append(*type, std::move(imp));
}

void DB::findObjects(const DBObjectType& pattern, WX3List<DBObjectProxy*>& out) {
    for (DBObjectProxy& proxy : m_proxies)
        if (pattern.matchesFields(proxy.typeFields()))
            out.push_back(&proxy);
}

DBObjectProxy* DB::findOne(const DBObjectType& pattern) {
    DBObjectProxy* found = nullptr;
    for (DBObjectProxy& proxy : m_proxies) {
        if (!pattern.matchesFields(proxy.typeFields()))
            continue;
        if (found)
            return nullptr;
        found = &proxy;
    }
    return found;
}

int DB::readObjects(PXIOStreamInf& stream, std::uint64_t regionLength) {
    if (m_source && m_source != &stream)
        return Status::WX3BadState;
    m_source = &stream;
    const std::int64_t start = stream.tell();
    if (start < 0)
        return Status::WX3ShortRead;
    const std::uint64_t s0 = std::uint64_t(start);
    std::uint64_t length = regionLength;
    if (runsToEnd(length)) {
        if (stream.seek(0, PXSeekEnd) != Status::Ok)
            return Status::WX3ShortRead;
        const std::int64_t end = stream.tell();
        if (end < start || stream.seek(start, PXSeekBegin) != Status::Ok)
            return Status::WX3ShortRead;
        length = std::uint64_t(end - start);
    }
    if (length == 0)
        return Status::Ok;
    std::uint64_t regionEnd = 0;
    if (!checkedAdd(s0, length, regionEnd))
        return Status::WX3Unsupported;
    // The headers are read through a window of the stream; the proxies read their payloads from
    // the stream itself. It is left where the walk ended.
    DBHeaderWindow window(stream);
    const int status = walkObjects(window, s0, regionEnd);
    const int handed = window.handPosition();
    return status != Status::Ok ? status : handed;
}

int DB::walkObjects(DBHeaderWindow& window, std::uint64_t s0, std::uint64_t regionEnd) {
    // In table mode the headers come from a version-1 contents payload, and the running offset c
    // says where in the region each packet they describe begins.
    bool tableMode = false;
    std::uint64_t currentEnd = regionEnd;
    std::uint64_t tableEnd = 0;
    std::uint64_t c = 0;
    // One type reads every header; a proxy keeps its fields only, so no packet costs an
    // allocation of its own.
    const std::unique_ptr<DBObjectType> type = newType();
    // Small packets in a row (padding, as a rule) are read a window at a time; until then only
    // their headers are read, so that a walk over large packets reads nothing of their payloads.
    constexpr std::uint64_t kSmallPayload = 64;
    constexpr int kSmallInARow = 16;
    int smallInARow = 0;
    for (;;) {
        const std::int64_t p = window.tell();
        if (p < 0)
            return positionError(window);
        std::uint64_t payloadLength = 0;
        if (const int status = type->readHeader(window, payloadLength))
            return status == Status::WX3ShortRead &&
                           endsInFilling(window, std::uint64_t(p), regionEnd)
                       ? Status::Ok
                       : status;
        const std::int64_t h = window.tell();
        if (h < 0)
            return positionError(window);
        const std::uint64_t headerSize = std::uint64_t(h - p);
        smallInARow = payloadLength <= kSmallPayload ? std::min(smallInARow + 1, kSmallInARow) : 0;
        window.setReadAhead(smallInARow == kSmallInARow, currentEnd);

        std::uint64_t payloadOffset = std::uint64_t(h);
        bool makeProxy = true;
        if (tableMode) {
            // A table entry must describe bytes of the region: a table that points anywhere
            // else, or runs to the end, cannot have been written by a database. One whose packet
            // ends past the region's end describes more than the stream holds: a file cut short.
            std::uint64_t entryEnd = 0;
            if (runsToEnd(payloadLength) || !checkedAdd(c, headerSize, payloadOffset) ||
                !checkedAdd(payloadOffset, payloadLength, entryEnd))
                return Status::WX3Unsupported;
            if (entryEnd > regionEnd)
                return Status::WX3ShortRead;
            makeProxy = payloadOffset > std::uint64_t(h);
        }
        if (holdsNothing(*type, payloadLength))
            makeProxy = false;
        if (makeProxy) {
            const std::uint64_t proxyLength =
                runsToEnd(payloadLength) ? DBLengthToEnd : payloadLength;
            if (statusOfVoid([&] {
                    m_proxies.emplace_back(*this, type->pack(), payloadOffset, proxyLength);
                }) != Status::Ok)
                return Status::WX3NoMemory;
        }

        if (tableMode) {
            c = payloadOffset + payloadLength;
        } else if (isDeferred(*type) && !runsToEnd(payloadLength)) {
            // The table follows the contents packet's 4-byte image id.
            if (payloadLength < 4)
                return Status::WX3ShortRead;
            if (!checkedAdd(std::uint64_t(h), payloadLength, tableEnd))
                return Status::WX3Unsupported;
            tableMode = true;
            currentEnd = tableEnd;
            c = s0;
            if (const int status = window.seek(4, PXSeekCurrent))
                return status;
        } else if (runsToEnd(payloadLength)) {
            if (const int status = window.seek(0, PXSeekEnd))
                return status;
        } else {
            std::uint64_t next = 0;
            if (!checkedAdd(std::uint64_t(h), payloadLength, next))
                return Status::WX3Unsupported;
            // A payload that claims more than the region holds ends the region.
            if (const int status =
                    window.seek(std::int64_t(std::min(next, regionEnd)), PXSeekBegin))
                return status;
        }

        const std::int64_t position = window.tell();
        if (position < 0)
            return positionError(window);
        if (std::uint64_t(position) >= currentEnd) {
            if (!tableMode || c >= regionEnd)
                return Status::Ok;
            // Packets written after those the table covers are read on from there; a table that
            // ends before its own payload would send the reader back into itself.
            if (c < tableEnd || std::uint64_t(position) > tableEnd)
                return Status::WX3Unsupported;
            tableMode = false;
            currentEnd = regionEnd;
            if (const int status = window.seek(std::int64_t(c), PXSeekBegin))
                return status;
        }
    }
}

bool DB::endsInFilling(PXIOStreamInf& window, std::uint64_t from, std::uint64_t regionEnd) const {
    // Longer than any header: a header cut short has fewer bytes left.
    constexpr std::uint64_t kLongest = 64;
    if (from >= regionEnd || regionEnd - from > kLongest)
        return false;
    std::uint8_t rest[kLongest];
    const auto count = std::uint32_t(regionEnd - from);
    return window.seek(std::int64_t(from), PXSeekBegin) == Status::Ok &&
           window.read(rest, count) == count && isFilling(std::span(rest, count));
}

int DB::report(std::size_t written, std::size_t total) {
    if (!m_progress)
        return Status::Ok;
    const float fraction = total == 0 ? 0.0f : float(written) / float(total);
    return m_progress->reportProgress(fraction);
}

int DB::writeAll(PXIOStreamInf& stream) {
    const std::size_t total = m_proxies.size();
    std::size_t written = 0;
    std::vector<DBObjectProxy*> deferred;
    std::unique_ptr<DBObjectType> type;
    if (statusOfVoid([&] { type = newType(); }) != Status::Ok)
        return Status::WX3NoMemory;
    for (DBObjectProxy& proxy : m_proxies) {
        (void)report(written, total);
        const int status = proxy.write(*type, stream);
        if (status == Status::WX3Deferred) {
            if (statusOfVoid([&] { deferred.push_back(&proxy); }) != Status::Ok)
                return Status::WX3NoMemory;
        } else if (status != Status::Ok) {
            return status;
        } else {
            ++written;
        }
        if (m_interrupt) {
            if (const int stop = m_interrupt->interruptStatus())
                return stop;
        }
    }
    for (DBObjectProxy* proxy : deferred) {
        (void)report(written, total);
        if (const int status = proxy->writeDeferred(stream))
            return status;
        if (m_interrupt) {
            if (const int stop = m_interrupt->interruptStatus())
                return stop;
        }
        ++written;
    }
    (void)report(total, total);
    return Status::Ok;
}

} // namespace Parvix
