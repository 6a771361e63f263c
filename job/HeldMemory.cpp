#include "job/HeldMemory.h"

#include "platform/Event.h"

#include <algorithm>
#include <chrono>

namespace pg {

namespace {
// How often a waiting fetch looks at its cancel and the stop.
constexpr auto kLookAgain = std::chrono::milliseconds(200);
} // namespace

bool CHeldMemory::Take(CHold& hold, std::size_t bytes, const CEvent& cancel, const CEvent& stop) {
    // Every piece of a page comes here: while there is room, a holder
    // takes it without the lock.
    if (hold.ticket != 0) {
        std::size_t held = m_held.load(std::memory_order_relaxed);
        while (held + bytes <= m_budget)
            if (m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed)) {
                hold.bytes += bytes;
                return true;
            }
    }
    std::unique_lock lock(m_mutex);
    if (hold.ticket == 0) {
        hold.ticket = m_nextTicket++;
        m_holders.push_back(hold.ticket);
    }
    while (m_held.load(std::memory_order_relaxed) + bytes > m_budget &&
           m_holders.front() != hold.ticket) {
        if (cancel.Test() || stop.Test())
            return false;
        m_given.wait_for(lock, kLookAgain);
    }
    m_held.fetch_add(bytes, std::memory_order_relaxed);
    hold.bytes += bytes;
    return true;
}

void CHeldMemory::Give(CHold& hold) {
    if (hold.ticket == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_held.fetch_sub(hold.bytes, std::memory_order_relaxed);
        // Most often the longest holder, at the front.
        m_holders.erase(std::find(m_holders.begin(), m_holders.end(), hold.ticket));
    }
    hold = CHold{};
    m_given.notify_all();
}

std::size_t CHeldMemory::Held() const {
    return m_held.load(std::memory_order_relaxed);
}

} // namespace pg
