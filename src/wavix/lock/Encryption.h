#pragma once

#include "wavix/lock/Blowfish.h"
#include "wavix/lock/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Parvix {

// Blowfish in 64-bit cipher feedback with the project's fixed vector. Every encrypt and decrypt
// call starts again from the vector, and keeps its feedback register on its own stack, so that
// one keyed cipher can serve several threads at once.
class Encryption {
public:
    // Answers of keyLengthStatus.
    static constexpr int KeyEmpty = 0;
    static constexpr int KeyTooLong = 1;
    static constexpr int KeyUsable = 2;

    Encryption();
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;
    virtual ~Encryption();

    static int keyLengthStatus(std::size_t length);
    static int keyTextStatus(const char* text);

    // SecurityException 4009 for 0 or more than 72 bytes.
    void setKey(const std::uint8_t* bytes, std::size_t length);
    void setKeyText(const char* text);
    bool hasKey() const { return !m_key.empty(); }

    // In place; without a key the bytes stay as they are.
    void encrypt(std::uint8_t* bytes, std::size_t length) const;
    void decrypt(std::uint8_t* bytes, std::size_t length) const;

    // Keys the cipher with the image key made from the stored blob (4009 for an empty or a too
    // long blob).
    void unwrapImageKey(std::span<const std::uint8_t> blob);
    // Whether the image signature, deciphered with the current key, begins with the known text.
    // An empty span stands for a missing signature.
    bool verifyImageKey(std::span<const std::uint8_t> signature) const;

private:
    void cipherFeedback(std::uint8_t* bytes, std::size_t length, bool encipher) const;

    struct ScheduleWipe {
        void operator()(BlowfishSchedule* schedule) const noexcept;
    };
    std::unique_ptr<BlowfishSchedule, ScheduleWipe> m_schedule;
    SecureBytes m_key;
};

} // namespace Parvix
