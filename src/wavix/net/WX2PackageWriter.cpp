/*
 * Builds one package from the block cache of a streamed image and writes it to a stream. run walks
 * the streamed subbands and their blocks in index order. It appends sections first and truncates
 * back to a recorded section count when a subband or block turns out to have nothing held. Callers
 * bracket run with begin and end, so the database's stream is open, and locked when shared, while
 * the cache is read.
 */
#include "wavix/net/WX2PackageWriter.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/lock/Encryption.h"
#include "wavix/net/WX2Msg.h"
#include "wavix/net/WX2MsgSecBlockData.h"
#include "wavix/net/WX2MsgSecImage.h"
#include "wavix/net/WX2WvxletDBInfo.h"

namespace Parvix {

int WX2PackageWriter::begin() {
    // A failing openStream returns its status before any lock is taken.
    if (const int status = m_db.openStream())
        return status;
    return m_db.lockIfShared();
}

int WX2PackageWriter::end() {
    return m_db.unlockIfShared();
}

int WX2PackageWriter::run(PXIOStreamInf& out) {
    return statusOf([&] {
        WX2Msg package(std::uint32_t(m_db.bands()));
        for (std::size_t i = 0; i < m_db.subbandCount(); ++i) {
            WX2WvxletSubbandInfo* subband = m_db.streamedSubband(i);
            if (!subband)
                continue;
            const std::size_t before = package.sections().size();
            package.append(std::make_unique<WX2MsgSecIndex>(kWX2SecSubbandIndex, std::uint32_t(i)));
            bool held = false;
            // writeBlock comes first in the expression so it runs for every block. With held
            // first, the short circuit would skip every block after the first one held.
            for (std::uint32_t block = 0; block < subband->blockCount(); ++block)
                held = writeBlock(package, *subband, block) || held;
            // A subband of which nothing is held takes no section.
            if (!held)
                package.truncate(before);
        }
        return package.write(out, std::uint32_t(-1)) ? Status::Ok : Status::WvxletPackageUnreadable;
    });
}

bool WX2PackageWriter::writeBlock(WX2Msg& package, WX2WvxletSubbandInfo& subband,
                                  std::uint32_t block) {
    const auto header = std::dynamic_pointer_cast<const WX2BlockHeaderValue>(
        m_db.cache().find(subband.blockKey(block, kWX2HeaderCodeBlock)));
    const std::size_t before = package.sections().size();
    if (header) {
        auto section = std::make_unique<WX2MsgSecBigBlkData>();
        section->blockIndex = block;
        section->empty = !header->hasData();
        // The section owns its bands, so enciphering below leaves the cached header unchanged.
        // Empty bands carry no tables and are skipped, as the reader skips them when deciphering.
        section->bands = header->bands();
        for (WX2HeaderBand& band : section->bands) {
            if (band.empty)
                continue;
            m_cipher.encrypt(band.counts.data(), band.counts.size());
            m_cipher.encrypt(band.values.data(), band.values.size());
        }
        package.append(std::move(section));
    } else {
        // Code blocks whose header was evicted still belong to this block.
        package.append(std::make_unique<WX2MsgSecIndex>(kWX2SecBlockIndex, block));
    }
    const bool codeBlocks = writeCodeBlocks(package, subband, block);
    if (header || codeBlocks)
        return true;
    package.truncate(before);
    return false;
}

bool WX2PackageWriter::writeCodeBlocks(WX2Msg& package, WX2WvxletSubbandInfo& subband,
                                       std::uint32_t block) {
    // Only the code blocks held: one written empty would come back from the copy as held and
    // never be fetched.
    bool any = false;
    const std::uint64_t count = subband.codeBlockCount(block);
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto value = std::dynamic_pointer_cast<const WX2CodeBlockValue>(
            m_db.cache().find(subband.blockKey(block, std::int32_t(k))));
        if (!value)
            continue;
        auto section = std::make_unique<WX2MsgSecRecData>();
        section->codeBlockIndex = std::int32_t(k);
        section->bands = value->bands();
        // Each band's bytes are enciphered in the section's own vector, not in the cached value.
        for (auto& bytes : section->bands)
            m_cipher.encrypt(bytes.data(), bytes.size());
        package.append(std::move(section));
        any = true;
    }
    return any;
}

} // namespace Parvix
