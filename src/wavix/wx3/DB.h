#pragma once

#include "support/stream/PXIONullStream.h"
#include "wavix/wx3/DBObjectProxy.h"
#include "wavix/wx3/WX3List.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

namespace Parvix {

class DBHeaderWindow;
class PXIInterruptDelegate;
class PXIProgressCallback;

// The proxies of a database, in insertion order. A deque keeps each where it was made while more
// are added, and costs no allocation of its own per proxy.
using DBProxies = std::deque<DBObjectProxy>;

// An index of the typed objects of a stream: headers are read when the stream is opened, payloads
// on demand. It knows nothing of what the objects are; a subclass makes the types and objects.
// It has no lock of its own: its owner serialises lookups.
class DB {
public:
    DB() = default;
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;
    // The objects go first: a contents packet unregisters its table from the database as it goes.
    virtual ~DB() { m_proxies.clear(); }

    // Same number of objects, pairwise loaded and equal in order.
    virtual bool equals(const DB& other) const;
    [[nodiscard]] virtual int readAll(PXIOStreamInf& stream);
    [[nodiscard]] virtual int writeAll(PXIOStreamInf& stream);
    virtual std::unique_ptr<DBObjectType> newType() const = 0;
    // Null for a type without a class.
    virtual std::unique_ptr<DBObject> newObject(const DBObjectType& type) = 0;
    virtual bool isDeferred(const DBObjectType& type) const = 0;
    // A packet that holds nothing anyone reads (zero filling decodes as a run of them): reading
    // keeps no proxy for it, so that memory follows what the stream really holds.
    virtual bool holdsNothing(const DBObjectType&, std::uint64_t) const { return false; }
    // The bytes at the end of a region, too few for a header, hold nothing either: reading ends
    // there as at the end of a packet.
    virtual bool isFilling(std::span<const std::uint8_t>) const { return false; }

    // Reads the headers of the region of `regionLength` bytes at the stream's position
    // (DBLengthToEnd: to the end of the stream). The stream becomes the database's source, which
    // must outlive it; a database reads from one source only (2010 for another).
    [[nodiscard]] int readObjects(PXIOStreamInf& stream, std::uint64_t regionLength);
    // Where the payloads of the objects read lie; null before a read.
    PXIOStreamInf* sourceStream() const { return m_source; }

    // Null when memory runs out.
    DBObjectProxy* addObject(std::unique_ptr<DBObject> object);
    DBObjectProxy* addIndirectObject(std::unique_ptr<DBObjectType> type,
                                     std::unique_ptr<DBIndirectStreamDelegate> delegate);
    void findObjects(const DBObjectType& pattern, WX3List<DBObjectProxy*>& out);
    // The only match; null for none or several.
    DBObjectProxy* findOne(const DBObjectType& pattern);

    const DBProxies& proxies() const { return m_proxies; }
    DBProxies& proxies() { return m_proxies; }

    // Every written header is copied there too (not owned); null restores the database's own
    // null stream.
    void setHeaderCopyStream(PXIOStreamInf* stream) { m_headerCopy = stream; }
    PXIOStreamInf* headerCopyStreamIfSet() const { return m_headerCopy; }
    PXIOStreamInf& streamOrNullStream();
    void setProgressDelegate(PXIProgressCallback* delegate) { m_progress = delegate; }
    void setInterruptDelegate(PXIInterruptDelegate* delegate) { m_interrupt = delegate; }

private:
    DBObjectProxy* append(const DBObjectType& type, std::unique_ptr<DBObjectProxyImp> imp);
    // readObjects over [s0, regionEnd): headers through `window`.
    [[nodiscard]] int walkObjects(DBHeaderWindow& window, std::uint64_t s0,
                                  std::uint64_t regionEnd);
    // Whether the header at `from` was cut short by the region's end in bytes that are filling.
    bool endsInFilling(PXIOStreamInf& window, std::uint64_t from, std::uint64_t regionEnd) const;
    [[nodiscard]] int report(std::size_t written, std::size_t total);

    DBProxies m_proxies;
    PXIOStreamInf* m_source = nullptr;
    PXIProgressCallback* m_progress = nullptr;
    PXIInterruptDelegate* m_interrupt = nullptr;
    PXIOStreamInf* m_headerCopy = nullptr;
    // Each database counts its header copies apart, so that two written at once on different
    // threads share no position.
    PXIONullStream m_nullStream;
};

} // namespace Parvix
