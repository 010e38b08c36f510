#include "platform/jp2kit/KitMessages.h"

#include <mutex>
#include <utility>

namespace Parvix::jp2kit {
namespace {

struct Handlers {
    // Guards the two handler slots only; a handler is called after the lock is let go, on a copy
    // of its reference, so a handler may install another.
    std::mutex mutex;
    std::shared_ptr<Message> warnings;
    std::shared_ptr<Message> errors;
};

Handlers& handlers() {
    static Handlers instance;
    return instance;
}

std::shared_ptr<Message> installed(std::shared_ptr<Message> Handlers::*slot) {
    Handlers& h = handlers();
    const std::lock_guard lock(h.mutex);
    return h.*slot;
}

void install(std::shared_ptr<Message> Handlers::*slot, std::shared_ptr<Message> handler) {
    Handlers& h = handlers();
    const std::lock_guard lock(h.mutex);
    h.*slot = std::move(handler);
}

} // namespace

void customizeWarnings(std::shared_ptr<Message> handler) {
    install(&Handlers::warnings, std::move(handler));
}

void customizeErrors(std::shared_ptr<Message> handler) {
    install(&Handlers::errors, std::move(handler));
}

void reportError(const std::string& text) {
    if (const auto handler = installed(&Handlers::errors)) {
        handler->putText(text.c_str());
        handler->flush(true);
    }
    throw KitError(text);
}

void reportWarning(const std::string& text) {
    if (const auto handler = installed(&Handlers::warnings)) {
        handler->putText(text.c_str());
        handler->flush(true);
    }
}

} // namespace Parvix::jp2kit
