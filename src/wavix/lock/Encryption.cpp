/*
 * Holds a key and its Blowfish schedule. setKey checks the key's length, keeps a copy in
 * SecureBytes and rebuilds the schedule. encrypt and decrypt run 64-bit cipher feedback in place,
 * starting each call from LockFeedbackVector at position 0, so no call depends on an earlier one.
 * unwrapImageKey enciphers a blob with the current key and makes the result the new key.
 * verifyImageKey deciphers a copy of a signature and compares its start with LockKnownText.
 */
#include "wavix/lock/Encryption.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "core/PXUtilException.h"
#include "wavix/lock/LockConstants.h"

#include <algorithm>
#include <cstring>

namespace Parvix {

void Encryption::ScheduleWipe::operator()(BlowfishSchedule* schedule) const noexcept {
    // The schedule's bytes are wiped before its memory is freed.
    wipeBytes(schedule, sizeof *schedule);
    delete schedule;
}

Encryption::Encryption()
    : m_schedule(throwingNoMemory([] {
          return std::unique_ptr<BlowfishSchedule, ScheduleWipe>(new BlowfishSchedule());
      })) {}

Encryption::~Encryption() = default;

int Encryption::keyLengthStatus(std::size_t length) {
    // Lengths 1 to 72 are usable; 0 is empty and anything longer is too long.
    if (length == 0)
        return KeyEmpty;
    return length > BlowfishMaxKey ? KeyTooLong : KeyUsable;
}

int Encryption::keyTextStatus(const char* text) {
    // A null text counts as an empty key.
    return keyLengthStatus(text ? std::strlen(text) : 0);
}

void Encryption::setKey(const std::uint8_t* bytes, std::size_t length) {
    // Unlike blowfishSetKey, which cuts a long key to 72 bytes, this rejects it by throwing, and
    // the key in use stays as it was.
    if (keyLengthStatus(length) != KeyUsable)
        throw SecurityException(Status::LockKeyLength);
    m_key = throwingNoMemory([&] { return SecureBytes({bytes, length}); });
    // The schedule is rebuilt from the kept copy.
    blowfishSetKey(*m_schedule, m_key.size(), m_key.data());
}

void Encryption::setKeyText(const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    setKey(reinterpret_cast<const std::uint8_t*>(text), length);
}

void Encryption::encrypt(std::uint8_t* bytes, std::size_t length) const {
    cipherFeedback(bytes, length, true);
}

void Encryption::decrypt(std::uint8_t* bytes, std::size_t length) const {
    cipherFeedback(bytes, length, false);
}

void Encryption::cipherFeedback(std::uint8_t* bytes, std::size_t length, bool encipher) const {
    // With no key set, the bytes are left as they are.
    if (!hasKey())
        return;
    std::array<std::uint8_t, 8> vector = LockFeedbackVector;
    int position = 0;
    blowfishCfb64(bytes, bytes, length, *m_schedule, vector, position, encipher);
    // The vector is wiped once it is no longer needed.
    wipeBytes(vector.data(), vector.size());
}

void Encryption::unwrapImageKey(std::span<const std::uint8_t> blob) {
    SecureBytes key = throwingNoMemory([&] { return SecureBytes(blob); });
    // The blob is enciphered with the current key; with no key set, encrypt leaves it as it is.
    // setKey then throws if the result is empty or longer than 72 bytes.
    encrypt(key.data(), key.size());
    setKey(key.data(), key.size());
}

bool Encryption::verifyImageKey(std::span<const std::uint8_t> signature) const {
    // A signature shorter than the known text fails without being deciphered.
    if (signature.size() < LockKnownText.size())
        return false;
    bool opens = false;
    // A copy is deciphered, so the signature is left unchanged, and an allocation failure yields
    // false instead of an exception.
    const int status = statusOfVoid([&] {
        SecureBytes copy(signature);
        decrypt(copy.data(), copy.size());
        // Only the first LockKnownText.size() bytes are compared; any further bytes are ignored.
        opens = std::equal(LockKnownText.begin(), LockKnownText.end(), copy.data());
    });
    return status == Status::Ok && opens;
}

} // namespace Parvix
