#pragma once

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Parvix {

// Decoded coefficients of the subblocks of one image, shared by the decoders that read it at the
// same time. Decoders of neighbouring scenes each need the subblock rows along their common edge
// (the synthesis filters reach past it at every level), and all of them need the same few coarse
// subblocks: whoever claims a subblock first decodes it, the others take its coefficients or wait
// for them. Entries are kept only while some decoder holds a lease, within a byte budget (the
// oldest go first), and all go when the last lease ends, so that a read costs what it costs
// whether or not another read came before it; an entry that every other leaseholder has taken
// goes at once, since readers of one scene each need a subblock once. The buffers of entries that
// go come back here when the last reader lets them go, and are kept, within the same budget, for
// the subblocks decoded next: fresh memory costs a zero-fill and a page fault per page, which on
// a virtual machine can cost more than the copy it is for.
class WX3SharedSubblocks : public std::enable_shared_from_this<WX3SharedSubblocks> {
public:
    struct Key {
        std::uint8_t subband = 0;
        std::uint32_t subblock = 0;
        std::uint64_t bands = 0; // the decoded components, bit b for band b
        auto operator<=>(const Key&) const = default;
    };
    using Coefficients = std::shared_ptr<const std::vector<std::int32_t>>;

    // Published entries are kept while at least one lease is alive.
    class Lease {
    public:
        Lease() = default;
        explicit Lease(std::shared_ptr<WX3SharedSubblocks> owner);
        ~Lease();
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        WX3SharedSubblocks* get() const { return m_owner.get(); }

    private:
        std::shared_ptr<WX3SharedSubblocks> m_owner;
    };

    enum class Claim {
        Ready, // the coefficients are in `found`
        Mine,  // the caller decodes it and must publish or abandon the key
        Busy,  // another decoder is decoding it (only when not waiting)
        Alone, // nobody else reads: the caller decodes it for itself, and nothing is claimed
    };

    // Lasting, entries stay after the last lease ends and a lone reader claims and keeps what
    // it decodes too, within the budget: for subblocks larger than a scene, which every scene of
    // a view that reaches them reads whole.
    explicit WX3SharedSubblocks(std::size_t byteBudget, bool lasting = false)
        : m_budget(byteBudget), m_lasting(lasting) {}

    // With wait set, a key being decoded elsewhere is waited for; it then answers Ready, or Mine
    // when that decoder gave up or the entry is already gone. The caller must hold a lease. A
    // lone reader keeps no copies: its own row caches hold all it needs again, and fresh memory
    // for every subblock is not free (each new page is a fault).
    [[nodiscard]] Claim find(const Key& key, Coefficients& found, bool wait);
    // A buffer of `size` samples for a claimed subblock, whatever they hold; a kept one if any.
    [[nodiscard]] std::vector<std::int32_t> buffer(std::size_t size);
    // Ends the caller's claim on the key, waking whoever waits for it; the coefficients as
    // published, which stay valid for the caller whether or not the entry is kept.
    Coefficients publish(const Key& key, std::vector<std::int32_t> coefficients);
    void abandon(const Key& key);

    // Readers counted as leaseholders before they hold a lease: those waiting for the store whose
    // subblocks these are. Without them a reader that starts decoding while the others still
    // wait for the index would decode alone, keeping nothing for them. Set once, before any
    // decoder takes a lease.
    void expectReaders(std::shared_ptr<const std::atomic<int>> waiting) {
        m_waiting = std::move(waiting);
    }

    // The bytes of the published entries, and of the buffers kept for later ones (each within the
    // budget).
    std::size_t bytesHeld() const;
    std::size_t bytesKept() const;

private:
    // Brings a published buffer back when its last reader lets it go (or frees it when the
    // subblocks are gone by then).
    struct Recycle {
        std::weak_ptr<WX3SharedSubblocks> owner;
        void operator()(std::vector<std::int32_t>* coefficients) const noexcept;
    };

    void acquireLease();
    void releaseLease();
    void evictBeyondBudgetLocked();
    void keep(std::vector<std::int32_t>&& coefficients) noexcept;

    struct Entry {
        Coefficients coefficients; // null while it is decoded
        std::size_t takes = 0;     // by other decoders
    };

    const std::size_t m_budget;
    const bool m_lasting;
    // Guards the entries, their order and bytes and the leases; taken before m_keptGuard (an
    // entry let go under it may bring its buffer back), nobody decodes under it.
    mutable std::mutex m_guard;
    std::condition_variable m_published;
    std::map<Key, Entry> m_entries;
    std::deque<Key> m_order; // published keys, oldest first (some may have gone already)
    std::size_t m_bytes = 0;
    std::size_t m_leases = 0;
    std::shared_ptr<const std::atomic<int>> m_waiting;
    // Guards the buffers kept for later; a leaf.
    mutable std::mutex m_keptGuard;
    std::vector<std::vector<std::int32_t>> m_kept; // buffers of entries gone
    std::size_t m_keptBytes = 0;
};

} // namespace Parvix
