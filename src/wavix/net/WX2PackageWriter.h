#pragma once

#include <cstdint>

namespace Parvix {

class Encryption;
class PXIOStreamInf;
class WX2Msg;
class WX2WvxletDBInfo;
class WX2WvxletSubbandInfo;

// Writes what the block cache holds of a streamed WX2 image as one package, the local copy:
// per subband with blocks held, its index, then per held block its header and the code blocks
// held of it. Everything travels as on the wire: tables and code-block bytes enciphered with
// the image's cipher, so that loading the copy deciphers them once, as a reply.
class WX2PackageWriter {
public:
    WX2PackageWriter(WX2WvxletDBInfo& db, const Encryption& cipher) : m_db(db), m_cipher(cipher) {}

    // The database's openStream, then lockIfShared; end releases it.
    [[nodiscard]] int begin();
    [[nodiscard]] int run(PXIOStreamInf& out);
    [[nodiscard]] int end();

private:
    // The sections of one block; false (and none) when the cache holds nothing of it.
    bool writeBlock(WX2Msg& package, WX2WvxletSubbandInfo& subband, std::uint32_t block);
    // A section per code block held; false when none is.
    bool writeCodeBlocks(WX2Msg& package, WX2WvxletSubbandInfo& subband, std::uint32_t block);

    WX2WvxletDBInfo& m_db;
    const Encryption& m_cipher;
};

} // namespace Parvix
