#pragma once

namespace Parvix {

// Carries a status code out of places that cannot return one (constructors, copies, allocations
// deep inside a read). Thrown by value, caught by reference; the public operations of readers,
// decoders and jobs catch it and answer its code.
class PXUtilException {
public:
    explicit PXUtilException(int status) noexcept : m_status(status) {}
    virtual ~PXUtilException() = default;

    int status() const noexcept { return m_status; }

private:
    int m_status;
};

// Failures of the image locks (unlocking with a wrong key, a key provider that refuses).
class SecurityException : public PXUtilException {
public:
    using PXUtilException::PXUtilException;
};

} // namespace Parvix
