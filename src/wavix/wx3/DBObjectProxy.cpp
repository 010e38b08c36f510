/*
 * Loads and writes the payloads behind database proxies. A proxy whose payload still lies in the
 * source stream builds a temporary stream implementation on each use. Its first successful load
 * replaces any implementation it had with one holding the object, which later loads return.
 * Writing goes header, payload, patched length, then a header copy. A payload that answers
 * WX3Deferred has its offset kept so that writeDeferred can fill it in afterwards.
 */
#include "wavix/wx3/DBObjectProxy.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "support/stream/PXIODynamicMemStream.h"
#include "support/stream/PXStreamOperations.h"
#include "wavix/wx3/DB.h"
#include "wavix/wx3/WX3StreamBounds.h"

#include <limits>

namespace Parvix {

int DBObjectProxyImp::write(DB& db, const DBObjectType& type, PXIOStreamInf& stream) {
    // A stream without a position can't have its length patched, so the write fails before
    // anything is written.
    if (stream.tell() < 0)
        return Status::WX3ShortWrite;
    std::uint64_t lengthOffset = 0;
    if (const int status = type.writeHeader(stream, lengthOffset))
        return status;
    // The payload's length is the distance between the position here and the position after the
    // payload.
    const std::int64_t payloadOffset = stream.tell();
    if (payloadOffset < 0)
        return Status::WX3ShortWrite;
    const int written = writePayload(stream);
    // A deferred payload still has its length patched from whatever bytes this call left. Its
    // offset is kept so writeDeferred can overwrite the payload in place.
    const bool deferred = written == Status::WX3Deferred;
    if (written != Status::Ok && !deferred)
        return written;
    if (deferred)
        m_deferredOffset = std::uint64_t(payloadOffset);
    const std::int64_t end = stream.tell();
    if (end < payloadOffset)
        return Status::WX3ShortWrite;
    const std::uint64_t length = std::uint64_t(end - payloadOffset);
    if (const int status = type.patchLength(stream, lengthOffset, length))
        return status;
    // The copy gets the same header with the final length but no payload. With no copy stream set,
    // it goes to the database's null stream.
    PXIOStreamInf& copy = db.streamOrNullStream();
    std::uint64_t copyLengthOffset = 0;
    if (const int status = type.writeHeader(copy, copyLengthOffset))
        return status;
    if (const int status = type.patchLength(copy, copyLengthOffset, length))
        return status;
    // WX3Deferred is passed up only once header and copy are complete, and the caller must then
    // call writeDeferred.
    return deferred ? Status::WX3Deferred : Status::Ok;
}

int DBObjectProxyImp::writeDeferred(PXIOStreamInf& stream) {
    // Only a proxy whose last write was deferred has a place to fill.
    if (!m_deferredOffset)
        return Status::WX3BadState;
    const std::int64_t position = stream.tell();
    if (position < 0)
        return Status::WX3PositionFailed;
    // Jumps back to the payload and afterwards restores the position, so writing goes on where it
    // was.
    if (stream.seek(std::int64_t(*m_deferredOffset), PXSeekBegin) != Status::Ok)
        return Status::WX3PositionFailed;
    const int status = writePayload(stream);
    // A second deferral would leave the payload unwritten, so it counts as a short write. On any
    // failure the kept offset stays.
    if (status == Status::WX3Deferred)
        return Status::WX3ShortWrite;
    if (status != Status::Ok)
        return status;
    if (stream.seek(position, PXSeekBegin) != Status::Ok)
        return Status::WX3PositionFailed;
    // Cleared only on success, so a deferred payload is filled once.
    m_deferredOffset.reset();
    return Status::Ok;
}

int DBObjectProxyImpStream::object(DB& db, const DBObjectType& type,
                                   std::unique_ptr<DBObject>& out) {
    std::unique_ptr<DBObject> object;
    if (const int status = statusOfVoid([&] { object = db.newObject(type); }, Status::WX3NoMemory))
        return status;
    // A type without a class yields no object, reported as WX3BadState.
    if (!object)
        return Status::WX3BadState;
    // The stream is opened only if it was closed, and then closed again, so a stream its owner
    // left open stays open.
    const bool opened = !m_stream.isOpened();
    if (opened) {
        if (const int status = m_stream.open())
            return status;
    }
    // A failed seek reports a short read, not the seek's own status.
    int status = m_stream.seek(std::int64_t(m_offset), PXSeekBegin) == Status::Ok
                     ? object->readPayload(m_stream, m_length)
                     : Status::WX3ShortRead;
    if (opened)
        (void)m_stream.close();
    // out changes only on success.
    if (status == Status::Ok)
        out = std::move(object);
    return status;
}

int DBObjectProxyImpStream::writePayload(PXIOStreamInf& stream) {
    std::int64_t position = -1;
    const bool opened = !m_stream.isOpened();
    if (opened) {
        if (const int status = m_stream.open())
            return status;
    } else {
        // For a stream already open, the position is saved and later restored, so copying payload
        // bytes does not move its other reader.
        position = m_stream.tell();
        if (position < 0)
            return Status::WX3PositionFailed;
    }
    int status = m_stream.seek(std::int64_t(m_offset), PXSeekBegin);
    if (status == Status::Ok) {
        const std::int64_t count =
            runsToEnd(m_length) ? std::numeric_limits<std::int64_t>::max() : std::int64_t(m_length);
        status = copyStreamBytes(stream, m_stream, count);
    }
    if (opened)
        (void)m_stream.close();
    else if (m_stream.seek(position, PXSeekBegin) != Status::Ok && status == Status::Ok)
        status = Status::WX3PositionFailed;
    return status;
}

int DBObjectProxyImpObject::object(DB&, const DBObjectType&, std::unique_ptr<DBObject>& out) {
    // Each request gets a new clone, and the implementation keeps its own object.
    return statusOfVoid([&] { out = m_object->clone(); });
}

int DBObjectProxyImpObject::writePayload(PXIOStreamInf& stream) {
    return m_object->writePayload(stream);
}

int DBObjectProxyImpIndirectStream::object(DB& db, const DBObjectType& type,
                                           std::unique_ptr<DBObject>& out) {
    // The delegate writes into memory. The size is the memory stream's position afterwards, and
    // the bytes are then rewound and read back as a new object's payload.
    std::unique_ptr<PXIODynamicMemStream> memory = newMemoryStream();
    if (!memory)
        return Status::WX3NoMemory;
    if (const int status = m_delegate->write(*memory))
        return status;
    const std::int64_t size = memory->tell();
    if (size < 0 || memory->seek(0, PXSeekBegin) != Status::Ok)
        return Status::WX3ShortWrite;
    std::unique_ptr<DBObject> object;
    if (const int status = statusOfVoid([&] { object = db.newObject(type); }, Status::WX3NoMemory))
        return status;
    if (!object)
        return Status::WX3BadState;
    if (const int status = object->readPayload(*memory, std::uint64_t(size)))
        return status;
    out = std::move(object);
    return Status::Ok;
}

int DBObjectProxyImpIndirectStream::writePayload(PXIOStreamInf& stream) {
    return m_delegate->write(stream);
}

bool DBObjectProxy::equals(const DBObjectProxy& other) const {
    // Compares loaded objects only. A proxy not yet loaded equals nothing, not even itself.
    const DBObject* mine = loadedObject();
    const DBObject* theirs = other.loadedObject();
    return mine && theirs && mine->equals(*theirs);
}

int DBObjectProxy::object(DBObject*& out) {
    out = nullptr;
    // An object already loaded is returned with no read.
    if (DBObject* loaded = loadedObject()) {
        out = loaded;
        return Status::Ok;
    }
    std::unique_ptr<DBObjectType> type;
    if (const int status = statusOfVoid([&] { type = m_db->newType(); }, Status::WX3NoMemory))
        return status;
    // The proxy keeps its type only as fields, so each load makes a fresh type of the database's
    // kind and fills it.
    type->unpack(m_type);
    std::unique_ptr<DBObject> object;
    if (m_imp) {
        if (const int status = m_imp->object(*m_db, *type, object))
            return status;
    } else {
        // A proxy with no implementation reads its kept offset and length from the database's
        // source stream.
        PXIOStreamInf* source = m_db->sourceStream();
        if (!source)
            return Status::WX3BadState;
        DBObjectProxyImpStream imp(*source, m_offset, m_length);
        if (const int status = imp.object(*m_db, *type, object))
            return status;
    }
    std::unique_ptr<DBObjectProxyImp> imp;
    if (const int status =
            statusOfVoid([&] { imp = std::make_unique<DBObjectProxyImpObject>(std::move(object)); },
                         Status::WX3NoMemory))
        return status;
    // Only here is the proxy changed, so any failure above leaves it as it was.
    m_imp = std::move(imp);
    out = m_imp->loadedObject();
    return Status::Ok;
}

int DBObjectProxy::write(DBObjectType& scratch, PXIOStreamInf& stream) {
    // The caller's scratch type is reused for each proxy instead of a type made per write.
    scratch.unpack(m_type);
    if (m_imp)
        return m_imp->write(*m_db, scratch, stream);
    PXIOStreamInf* source = m_db->sourceStream();
    if (!source)
        return Status::WX3BadState;
    // A payload copied from the source stream is never written last.
    DBObjectProxyImpStream imp(*source, m_offset, m_length);
    return imp.write(*m_db, scratch, stream);
}

int DBObjectProxy::writeDeferred(PXIOStreamInf& stream) {
    // Only a proxy with an implementation can have a deferred payload. A write through a temporary
    // one keeps no offset.
    return m_imp ? m_imp->writeDeferred(stream) : Status::WX3BadState;
}

} // namespace Parvix
