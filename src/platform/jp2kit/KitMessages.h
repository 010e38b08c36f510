#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace Parvix::jp2kit {

// Where the kit's warnings and errors go. The kit hands a whole message at a time, after the
// library call that raised it has returned, so a handler may throw: the exception ends the kit
// operation that reported the error.
class Message {
public:
    virtual ~Message() = default;
    virtual void putText(const char* text) = 0;
    virtual void flush(bool endOfMessage) = 0;
};

// Installs the process-wide handlers (null removes one). The kit keeps its own reference, so a
// handler stays usable after its installer is gone.
void customizeWarnings(std::shared_ptr<Message> handler);
void customizeErrors(std::shared_ptr<Message> handler);

// Thrown when an error's handler returned instead of throwing: the operation still fails.
class KitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands the text to the installed error handler, then throws KitError when the handler did not.
[[noreturn]] void reportError(const std::string& text);
void reportWarning(const std::string& text);

} // namespace Parvix::jp2kit
