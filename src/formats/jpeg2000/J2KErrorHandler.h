#pragma once

#include "platform/jp2kit/KitMessages.h"

#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace Parvix {

// Where the kit's messages go. Errors fail the kit call that reported them; warnings are
// dropped. A message's text is gathered per thread and starts afresh with each message, so two
// threads' errors never mix and a message never carries an earlier one's text.
class J2KErrorHandler : public jp2kit::Message {
public:
    enum Mode { Ignore = 0, Fail = 2 };

    explicit J2KErrorHandler(Mode mode) : m_mode(mode) {}

    Mode mode() const { return m_mode; }
    // Throws PXUtilException(Status::NoMemory) when the text cannot be kept.
    void putText(const char* text) override;
    // At the end of a message in the fail mode: the text becomes a status detail of
    // Status::JP2KitError, which is thrown as PXUtilException.
    void flush(bool endOfMessage) override;
    // The calling thread's text: the message being gathered, else the last one it completed.
    std::string text() const;

private:
    struct Pending {
        std::string text;
        bool complete = false;
    };

    const Mode m_mode;
    // Guards m_pending, one entry per thread that sent a message; taken alone, never while
    // calling out.
    mutable std::mutex m_mutex;
    std::unordered_map<std::thread::id, Pending> m_pending;
};

} // namespace Parvix
