#include "wavix/wx3/WX3SharedSubblocks.h"

#include <new>
#include <utility>

namespace Parvix {

WX3SharedSubblocks::Lease::Lease(std::shared_ptr<WX3SharedSubblocks> owner)
    : m_owner(std::move(owner)) {
    if (m_owner)
        m_owner->acquireLease();
}

WX3SharedSubblocks::Lease::~Lease() {
    if (m_owner)
        m_owner->releaseLease();
}

WX3SharedSubblocks::Lease& WX3SharedSubblocks::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        if (m_owner)
            m_owner->releaseLease();
        m_owner = std::move(other.m_owner);
    }
    return *this;
}

void WX3SharedSubblocks::acquireLease() {
    const std::lock_guard lock(m_guard);
    ++m_leases;
}

void WX3SharedSubblocks::releaseLease() {
    const std::lock_guard lock(m_guard);
    if (--m_leases != 0 || m_lasting)
        return;
    // Nobody holds a claim without a lease, so every entry left is a published one.
    for (auto& [key, entry] : m_entries)
        dropEntryLocked(entry.coefficients);
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
    evictBeyondBudgetLocked();
}

void WX3SharedSubblocks::dropEntryLocked(std::shared_ptr<std::vector<std::int32_t>>& coefficients) {
    if (!coefficients)
        return;
    // Readers copy their coefficients out and let them go, and only the map hands them out, so
    // a single owner here stays the only one.
    if (coefficients.use_count() == 1) {
        try {
            m_kept.push_back(std::move(*coefficients));
            m_keptBytes += m_kept.back().size() * sizeof(std::int32_t);
        } catch (const std::bad_alloc&) {
            // Not kept, then: the buffer is freed with its entry.
        }
    }
    coefficients.reset();
}

std::vector<std::int32_t> WX3SharedSubblocks::buffer(std::size_t size) {
    {
        const std::lock_guard lock(m_guard);
        for (auto& kept : m_kept) {
            if (kept.size() != size)
                continue;
            std::swap(kept, m_kept.back());
            std::vector<std::int32_t> out = std::move(m_kept.back());
            m_kept.pop_back();
            m_keptBytes -= size * sizeof(std::int32_t);
            return out;
        }
    }
    return std::vector<std::int32_t>(size);
}

WX3SharedSubblocks::Claim WX3SharedSubblocks::find(const Key& key, Coefficients& found, bool wait) {
    std::unique_lock lock(m_guard);
    for (;;) {
        const auto at = m_entries.find(key);
        if (at == m_entries.end()) {
            if (m_leases <= 1 && !m_lasting)
                return Claim::Alone;
            m_entries.emplace(key, Entry{});
            return Claim::Mine;
        }
        if (at->second.coefficients) {
            found = at->second.coefficients;
            return Claim::Ready;
        }
        if (!wait)
            return Claim::Busy;
        m_published.wait(lock);
    }
}

WX3SharedSubblocks::Coefficients
WX3SharedSubblocks::publish(const Key& key, std::vector<std::int32_t> coefficients) {
    // Made outside the section: the allocation may throw.
    auto shared = std::make_shared<std::vector<std::int32_t>>(std::move(coefficients));
    Coefficients published = shared;
    {
        const std::lock_guard lock(m_guard);
        const auto at = m_entries.find(key);
        if (at != m_entries.end() && !at->second.coefficients) {
            m_bytes += shared->size() * sizeof(std::int32_t);
            at->second.coefficients = std::move(shared);
            m_order.push_back(key);
            evictBeyondBudgetLocked();
        }
    }
    m_published.notify_all();
    return published;
}

void WX3SharedSubblocks::abandon(const Key& key) {
    {
        const std::lock_guard lock(m_guard);
        const auto at = m_entries.find(key);
        if (at != m_entries.end() && !at->second.coefficients)
            m_entries.erase(at);
    }
    m_published.notify_all();
}

void WX3SharedSubblocks::evictBeyondBudgetLocked() {
    while (m_bytes + m_keptBytes > m_budget) {
        if (!m_kept.empty()) {
            m_keptBytes -= m_kept.back().size() * sizeof(std::int32_t);
            m_kept.pop_back();
            continue;
        }
        if (m_order.empty())
            break;
        const auto at = m_entries.find(m_order.front());
        m_order.pop_front();
        if (at == m_entries.end() || !at->second.coefficients)
            continue;
        m_bytes -= at->second.coefficients->size() * sizeof(std::int32_t);
        // Readers that took the coefficients keep them alive until they are done with them.
        dropEntryLocked(at->second.coefficients);
        m_entries.erase(at);
    }
}

std::size_t WX3SharedSubblocks::bytesHeld() const {
    const std::lock_guard lock(m_guard);
    return m_bytes;
}

std::size_t WX3SharedSubblocks::bytesKept() const {
    const std::lock_guard lock(m_guard);
    return m_keptBytes;
}

} // namespace Parvix
