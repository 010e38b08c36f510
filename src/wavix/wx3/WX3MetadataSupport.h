#pragma once

#include "support/stream/PXIOStreamInf.h"
#include "wavix/wx3/WX3List.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Parvix {

class DB;
class WX3Container;

// The key of a metadata item: kind, number and image id.
struct WX3MetadataDesc {
    std::uint32_t kind = 0;
    std::uint32_t number = 0;
    std::uint32_t imageId = 0;
    friend bool operator==(const WX3MetadataDesc&, const WX3MetadataDesc&) = default;
};

// Metadata kinds this system reads.
inline constexpr std::uint32_t WX3MetadataClassical = 1;
inline constexpr std::uint32_t WX3MetadataImageInfoHeader = 3;

// Lists, reads and copies the metadata items of one container. Copies are two-phased: actions
// are queued against this container, then run against a target database, and the bytes reach the
// target's stream when that database is written.
class WX3MetadataSupport {
public:
    class Action {
    public:
        explicit Action(const WX3MetadataDesc& key) : m_key(key) {}
        virtual ~Action() = default;
        [[nodiscard]] virtual int addTo(WX3MetadataSupport& support, DB& target) = 0;
        const WX3MetadataDesc& key() const { return m_key; }

    private:
        WX3MetadataDesc m_key;
    };

    explicit WX3MetadataSupport(WX3Container& container) : m_container(container) {}

    [[nodiscard]] int loadList();
    bool hasItem(const WX3MetadataDesc& key) const;
    // Writes the item's bytes (not its length prefix): 2009 for an unknown key, 2002 when short.
    [[nodiscard]] int readMetadata(const WX3MetadataDesc& key, PXIOStreamInf& target);
    // 2009 for a key already handled or not in the container.
    [[nodiscard]] int addCopyAction(const WX3MetadataDesc& key);
    // With skip, every key is only marked handled, so that later copies of it are refused.
    [[nodiscard]] int queueAll(bool skip);
    // 2009 without a target.
    [[nodiscard]] int runActions(DB* target);

    const std::vector<WX3MetadataDesc>& available() const { return m_available; }

private:
    WX3Container& m_container;
    // A key costs its 12 bytes, not a list node, as a container may hold millions of tiny
    // metadata packets.
    std::vector<WX3MetadataDesc> m_available;
    WX3List<WX3MetadataDesc> m_handled;
    WX3List<std::unique_ptr<Action>> m_actions;
};

} // namespace Parvix
