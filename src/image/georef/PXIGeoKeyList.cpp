/*
 * Converts between a TIFF directory's GeoTIFF key directory tag (34735), with its DOUBLE (34736)
 * and ASCII (34737) parameter tags, and a list of keys kept sorted by id. readKeys decodes each
 * four-SHORT key entry into a PXIGeoKey that holds its values as bytes, taking DOUBLE and ASCII
 * values out of the parameter tags. writeKeys packs the list back into a new key directory and
 * newly built parameter tags. Both rely on the ascending-id order that insert alone maintains,
 * which the binary searches in find and insert need.
 */
#include "image/georef/PXIGeoKeyList.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXITiffDirectory.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Parvix {

namespace {

// Compares a key with a bare id, so lower_bound finds the first key whose id is not below the one
// sought.
auto idLess = [](const std::unique_ptr<PXIGeoKey>& key, std::uint16_t id) { return key->id < id; };

// Reads the SHORT at index as two bytes in host order. Callers keep index below the entry's count:
// readKeys' last read for key k is at 4(k+1)+3, which is at most 4·groups−1.
std::uint16_t shortAt(const PXITiffEntry& entry, std::uint64_t index) {
    std::uint16_t value = 0;
    std::memcpy(&value, entry.data() + index * 2, 2);
    return value;
}

// The parameter tag of a location, when the directory holds it with the type it must have.
const PXITiffEntry* parameters(const PXITiffDirectory& directory, std::uint16_t tag,
                               std::uint16_t type) {
    const PXITiffEntry* entry = directory.find(tag);
    return entry && entry->type() == type ? entry : nullptr;
}

} // namespace

const PXIGeoKey* PXIGeoKeyList::find(std::uint16_t id) const {
    // Only an exact id match at the lower bound is returned; null means the id is absent.
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), id, idLess);
    return it != m_keys.end() && (*it)->id == id ? it->get() : nullptr;
}

void PXIGeoKeyList::insert(std::unique_ptr<PXIGeoKey> key) {
    // Inserting at the lower bound keeps ids ascending. A key with an equal id replaces the old
    // one, which is destroyed, so the list never holds two keys with one id.
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key->id, idLess);
    if (it != m_keys.end() && (*it)->id == key->id)
        *it = std::move(key);
    else
        throwingNoMemory([&] { m_keys.insert(it, std::move(key)); });
}

int PXIGeoKeyList::readKeys(const PXITiffDirectory& directory) {
    const PXITiffEntry* keyDirectory = directory.find(kTiffGeoKeyDirectory);
    if (!keyDirectory)
        return Status::Ok;
    if (keyDirectory->type() != PXTiffShort)
        return Status::Failure;
    // The first group of four SHORTs is the header, and its fourth SHORT is the key count. Each
    // further group is one key entry, and SHORTs left over short of a full group are ignored.
    const std::uint64_t groups = keyDirectory->count() / 4;
    if (groups == 0)
        return Status::Ok;
    // A header that claims more keys than the tag holds is cut to the groups present. For example,
    // 14 SHORTs give 3 groups, so a claimed 5 keys reads only 2.
    const std::uint64_t keyCount = std::min<std::uint64_t>(shortAt(*keyDirectory, 3), groups - 1);
    return statusOf([&] {
        for (std::uint64_t k = 0; k < keyCount; ++k) {
            const std::uint64_t at = 4 * (k + 1);
            auto key = std::make_unique<PXIGeoKey>();
            key->id = shortAt(*keyDirectory, at);
            const std::uint16_t location = shortAt(*keyDirectory, at + 1);
            key->count = shortAt(*keyDirectory, at + 2);
            const std::uint16_t offset = shortAt(*keyDirectory, at + 3);
            if (location == 0) {
                // The value is the offset field itself: there is exactly one.
                if (key->count != 1)
                    return Status::Failure;
                key->type = PXTiffShort;
                key->values.resize(2);
                std::memcpy(key->values.data(), &offset, 2);
            } else if (location == kTiffGeoDoubleParams) {
                const PXITiffEntry* doubles = parameters(directory, location, PXTiffDouble);
                // The check is done in 64 bits so offset plus count cannot wrap. Offset and count
                // count doubles, not bytes, so offset 2 with count 3 copies bytes 16 to 40.
                if (!doubles || std::uint64_t(offset) + key->count > doubles->count())
                    return Status::Failure;
                key->type = PXTiffDouble;
                key->values.assign(doubles->data() + std::size_t(offset) * 8,
                                   doubles->data() + (std::size_t(offset) + key->count) * 8);
            } else if (location == kTiffGeoAsciiParams) {
                const PXITiffEntry* text = parameters(directory, location, PXTiffAscii);
                // Here offset and count are in bytes, and count must be at least 1 so that a last
                // byte exists to overwrite.
                if (!text || key->count == 0 || std::uint64_t(offset) + key->count > text->count())
                    return Status::Failure;
                key->type = PXTiffAscii;
                key->values.assign(text->data() + offset, text->data() + offset + key->count);
                // The last byte of a GeoTIFF ASCII value is its '|' separator; replacing it with a
                // zero byte terminates the stored text.
                key->values.back() = 0;
            } else {
                return Status::Failure;
            }
            // Keys are inserted one at a time, so keys read before a later failure stay in the
            // list, as do keys that were there before the call. A repeated id in the tag replaces
            // the earlier key.
            insert(std::move(key));
        }
        return Status::Ok;
    });
}

int PXIGeoKeyList::writeKeys(PXITiffDirectory& directory) const {
    if (m_keys.empty())
        return Status::Ok;
    return statusOf([&] {
        // The header is version 1, revision 1, minor revision 0, then the number of keys. Entries
        // follow in ascending id order because m_keys is sorted.
        std::vector<std::uint16_t> header = {1, 1, 0, count()};
        std::vector<std::uint8_t> doubles;
        std::vector<std::uint8_t> text;
        constexpr std::size_t kMaxOffset = std::numeric_limits<std::uint16_t>::max();
        for (const auto& key : m_keys) {
            if (key->count == 0 ||
                key->values.size() < std::size_t(key->count) * tiffTypeSize(key->type))
                return Status::Failure;
            std::uint16_t location = 0;
            std::uint16_t offset = 0;
            if (key->type == PXTiffShort) {
                // A SHORT key with location 0 carries its single value in the offset field.
                std::memcpy(&offset, key->values.data(), 2);
            } else if (key->type == PXTiffDouble) {
                // A DOUBLE key's offset counts doubles and must fit in a SHORT, so a key may start
                // at double 65535 but no later.
                if (doubles.size() / 8 > kMaxOffset)
                    return Status::Failure;
                location = kTiffGeoDoubleParams;
                offset = static_cast<std::uint16_t>(doubles.size() / 8);
                doubles.insert(doubles.end(), key->values.begin(),
                               key->values.begin() + std::size_t(key->count) * 8);
            } else if (key->type == PXTiffAscii) {
                // An ASCII offset counts bytes, so text already past 65535 bytes cannot start
                // another key.
                if (text.size() > kMaxOffset)
                    return Status::Failure;
                location = kTiffGeoAsciiParams;
                offset = static_cast<std::uint16_t>(text.size());
                text.insert(text.end(), key->values.begin(), key->values.begin() + key->count);
                // The key's final zero byte becomes the '|' separator again. Two keys of 7 and 5
                // bytes get offsets 0 and 7.
                text.back() = '|';
            } else {
                return Status::Failure;
            }
            header.insert(header.end(), {key->id, location, key->count, offset});
        }
        (void)directory.insert(std::make_unique<PXITiffEntry>(kTiffGeoKeyDirectory, PXTiffShort,
                                                              header.size(), header.data()));
        if (!doubles.empty())
            (void)directory.insert(std::make_unique<PXITiffEntry>(
                kTiffGeoDoubleParams, PXTiffDouble, doubles.size() / 8, doubles.data()));
        if (!text.empty()) {
            // A zero byte after the last '|' ends the whole ASCII tag.
            text.push_back(0);
            (void)directory.insert(std::make_unique<PXITiffEntry>(kTiffGeoAsciiParams, PXTiffAscii,
                                                                  text.size(), text.data()));
        }
        return Status::Ok;
    });
}

} // namespace Parvix
