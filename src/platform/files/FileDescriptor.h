#pragma once

#include <unistd.h>

#include <utility>

namespace Parvix::platform {

// An open file descriptor, closed when it goes; -1 holds none.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }

    explicit operator bool() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    // Closes it now: closing is where a delayed write error shows, so a written file is checked
    // here.
    bool close() { return ::close(release()) == 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    void reset() {
        if (m_fd >= 0)
            ::close(release());
    }

    int m_fd;
};

} // namespace Parvix::platform
