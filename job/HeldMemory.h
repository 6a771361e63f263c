#pragma once
// The memory a run's fetches hold pages in while they wait for their page
// work (each may hold up to a few megabytes). With five fetches alive that
// is bounded by itself; with a hundred in flight on one connection it
// needs a bound of its own. A fetch that would take the total past the
// budget waits until others give theirs back, except the fetch that began
// holding first: it always goes on, so that the run can never stall with
// every fetch waiting for the others.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace pg {

class CEvent;

// What one fetch holds; empty until its first Take.
struct CHold {
    std::uint64_t ticket = 0;
    std::size_t bytes = 0;
};

class CHeldMemory {
public:
    static constexpr std::size_t kBudget = std::size_t{64} << 20;
    explicit CHeldMemory(std::size_t budget = kBudget) : m_budget(budget) {}
    CHeldMemory(const CHeldMemory&) = delete;
    CHeldMemory& operator=(const CHeldMemory&) = delete;

    // Adds bytes to hold once they fit in the budget, or at once for the
    // fetch holding longest. False, with nothing taken, when cancel or stop
    // was set before they fit.
    bool Take(CHold& hold, std::size_t bytes, const CEvent& cancel, const CEvent& stop);
    // Gives back everything hold holds; it may take again afterwards.
    void Give(CHold& hold);
    // Bytes held in all.
    std::size_t Held() const;

private:
    const std::size_t m_budget;
    // Held bytes change without the lock while they fit; the lock keeps the
    // holders' order and the waits.
    std::atomic<std::size_t> m_held{0};
    std::mutex m_mutex;
    std::condition_variable m_given;
    std::uint64_t m_nextTicket = 1;
    // The tickets of the fetches holding bytes, the one holding longest
    // first (tickets only grow, so appending keeps the order).
    std::deque<std::uint64_t> m_holders;
};

} // namespace pg
