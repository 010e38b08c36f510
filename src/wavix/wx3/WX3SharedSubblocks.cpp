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

void WX3SharedSubblocks::Recycle::operator()(
    std::vector<std::int32_t>* coefficients) const noexcept {
    if (const std::shared_ptr<WX3SharedSubblocks> subblocks = owner.lock())
        subblocks->keep(std::move(*coefficients));
    delete coefficients;
}

void WX3SharedSubblocks::acquireLease() {
    const std::lock_guard lock(m_guard);
    ++m_leases;
}

void WX3SharedSubblocks::releaseLease() {
    const std::lock_guard lock(m_guard);
    if (--m_leases != 0 || m_lasting)
        return;
    // Nobody holds a claim without a lease, so every entry left is a published one; their
    // buffers come back as the last readers let them go.
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
}

void WX3SharedSubblocks::keep(std::vector<std::int32_t>&& coefficients) noexcept {
    const std::size_t bytes = coefficients.size() * sizeof(std::int32_t);
    const std::lock_guard lock(m_keptGuard);
    if (bytes == 0 || bytes > m_budget - m_keptBytes)
        return;
    try {
        m_kept.push_back(std::move(coefficients));
        m_keptBytes += bytes;
    } catch (const std::bad_alloc&) {
        // Not kept, then: the buffer is freed with its holder.
    }
}

std::vector<std::int32_t> WX3SharedSubblocks::buffer(std::size_t size) {
    {
        const std::lock_guard lock(m_keptGuard);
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
            const std::size_t waiting = m_waiting ? std::size_t(m_waiting->load()) : 0;
            if (m_leases + waiting <= 1 && !m_lasting)
                return Claim::Alone;
            m_entries.emplace(key, Entry{});
            return Claim::Mine;
        }
        Entry& entry = at->second;
        if (entry.coefficients) {
            found = entry.coefficients;
            // Every other leaseholder has had it: nobody is left to ask for it.
            if (!m_lasting && ++entry.takes + 1 >= m_leases) {
                m_bytes -= entry.coefficients->size() * sizeof(std::int32_t);
                m_entries.erase(at);
                // Readers take entries about as they were published: the oldest keys are gone.
                while (!m_order.empty() && !m_entries.contains(m_order.front()))
                    m_order.pop_front();
            }
            return Claim::Ready;
        }
        if (!wait)
            return Claim::Busy;
        m_published.wait(lock);
    }
}

WX3SharedSubblocks::Coefficients
WX3SharedSubblocks::publish(const Key& key, std::vector<std::int32_t> coefficients) {
    // Made outside the section: the allocations may throw (and a failed one for the holder frees
    // the buffer through the holder's deleter).
    const Coefficients shared(new std::vector<std::int32_t>(std::move(coefficients)),
                              Recycle{weak_from_this()});
    {
        const std::lock_guard lock(m_guard);
        const auto at = m_entries.find(key);
        if (at != m_entries.end() && !at->second.coefficients) {
            m_bytes += shared->size() * sizeof(std::int32_t);
            at->second.coefficients = shared;
            try {
                m_order.push_back(key);
            } catch (const std::bad_alloc&) {
                // Out of the order, it goes when it is taken or with the last lease.
            }
            evictBeyondBudgetLocked();
        }
    }
    m_published.notify_all();
    return shared;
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
    while (m_bytes > m_budget && !m_order.empty()) {
        const auto at = m_entries.find(m_order.front());
        m_order.pop_front();
        // Gone already (taken by every other reader), or claimed again since and not yet
        // published.
        if (at == m_entries.end() || !at->second.coefficients)
            continue;
        m_bytes -= at->second.coefficients->size() * sizeof(std::int32_t);
        // Readers that took the coefficients keep them alive until they are done with them.
        m_entries.erase(at);
    }
}

std::size_t WX3SharedSubblocks::bytesHeld() const {
    const std::lock_guard lock(m_guard);
    return m_bytes;
}

std::size_t WX3SharedSubblocks::bytesKept() const {
    const std::lock_guard lock(m_keptGuard);
    return m_keptBytes;
}

} // namespace Parvix
