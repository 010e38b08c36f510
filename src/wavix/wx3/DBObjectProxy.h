#pragma once

#include "wavix/wx3/DBObject.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Parvix {

class DB;

// Where a proxy's payload comes from: the source stream, a loaded object, or a delegate.
class DBObjectProxyImp {
public:
    virtual ~DBObjectProxyImp() = default;
    // A new object read from wherever the payload lies.
    [[nodiscard]] virtual int object(DB& db, const DBObjectType& type,
                                     std::unique_ptr<DBObject>& out) = 0;
    virtual DBObject* loadedObject() { return nullptr; }
    [[nodiscard]] virtual int writePayload(PXIOStreamInf& stream) = 0;

    // Header, payload and patched length; Status::WX3Deferred when the payload must come last.
    [[nodiscard]] int write(DB& db, const DBObjectType& type, PXIOStreamInf& stream);
    [[nodiscard]] int writeDeferred(PXIOStreamInf& stream);

private:
    std::optional<std::uint64_t> m_deferredOffset;
};

class DBObjectProxyImpStream : public DBObjectProxyImp {
public:
    // The stream is not owned. A length of DBLengthToEnd runs to the end of the stream.
    DBObjectProxyImpStream(PXIOStreamInf& stream, std::uint64_t offset, std::uint64_t length)
        : m_stream(stream), m_offset(offset), m_length(length) {}
    [[nodiscard]] int object(DB& db, const DBObjectType& type,
                             std::unique_ptr<DBObject>& out) override;
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;
    std::uint64_t offset() const { return m_offset; }
    std::uint64_t length() const { return m_length; }

private:
    PXIOStreamInf& m_stream;
    std::uint64_t m_offset;
    std::uint64_t m_length;
};

class DBObjectProxyImpObject : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpObject(std::unique_ptr<DBObject> object)
        : m_object(std::move(object)) {}
    [[nodiscard]] int object(DB& db, const DBObjectType& type,
                             std::unique_ptr<DBObject>& out) override;
    DBObject* loadedObject() override { return m_object.get(); }
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;

private:
    std::unique_ptr<DBObject> m_object;
};

class DBObjectProxyImpIndirectStream : public DBObjectProxyImp {
public:
    explicit DBObjectProxyImpIndirectStream(std::unique_ptr<DBIndirectStreamDelegate> delegate)
        : m_delegate(std::move(delegate)) {}
    [[nodiscard]] int object(DB& db, const DBObjectType& type,
                             std::unique_ptr<DBObject>& out) override;
    [[nodiscard]] int writePayload(PXIOStreamInf& stream) override;

private:
    std::unique_ptr<DBIndirectStreamDelegate> m_delegate;
};

// One object of a database: its type, kept as fields, and where its payload is. Until the first
// request for the object loads it, the payload of an object read from a stream lies in the
// database's source stream and the proxy holds only its place there: no object, no type and no
// source of its own, so that an index of millions of tiny packets stays small. From the first
// load on the proxy holds the object.
class DBObjectProxy {
public:
    // An object of the database's source stream: `length` bytes at `offset` (DBLengthToEnd: to
    // the end of the stream).
    DBObjectProxy(DB& db, const DBTypeFields& type, std::uint64_t offset, std::uint64_t length)
        : m_db(&db), m_type(type), m_offset(offset), m_length(length) {}
    // An object held or produced elsewhere.
    DBObjectProxy(DB& db, const DBTypeFields& type, std::unique_ptr<DBObjectProxyImp> imp)
        : m_db(&db), m_type(type), m_imp(std::move(imp)) {}
    DBObjectProxy(const DBObjectProxy&) = delete;
    DBObjectProxy& operator=(const DBObjectProxy&) = delete;

    // The type's fields; a type of the database's own kind unpacks them.
    const DBTypeFields& typeFields() const { return m_type; }
    // True when both objects are loaded and equal.
    bool equals(const DBObjectProxy& other) const;
    // A payload that fails to read leaves the proxy as it was.
    [[nodiscard]] int object(DBObject*& out);
    DBObject* loadedObject() const { return m_imp ? m_imp->loadedObject() : nullptr; }
    // Header, payload and patched length, the header as `scratch` (a type of the database's
    // kind) unpacks it; Status::WX3Deferred when the payload must come last.
    [[nodiscard]] int write(DBObjectType& scratch, PXIOStreamInf& stream);
    [[nodiscard]] int writeDeferred(PXIOStreamInf& stream);

private:
    DB* m_db;
    DBTypeFields m_type;
    // The payload's place in the source stream, while there is no source of its own.
    std::uint64_t m_offset = 0;
    std::uint64_t m_length = 0;
    std::unique_ptr<DBObjectProxyImp> m_imp;
};

} // namespace Parvix
