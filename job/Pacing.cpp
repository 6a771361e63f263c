/*
 * Paces a run's requests: Configure resets every setting and schedule for a new run, and AwaitTurn
 * gives each request a slot in one shared schedule, after the worker's own pause. SetCrawlDelay
 * and SlowDown widen the spacing between those slots. Waits for overloaded servers draw on an
 * atomic budget through TakeOverloadWait. A streak of GaveUp calls makes SlowDown do nothing until
 * Answered resets the count. Sleep waits on the stop event or a cancel without holding the mutex.
 */
#include "job/Pacing.h"

#include "platform/Event.h"

#include <algorithm>

namespace pg {
namespace {

CPacing::Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<CPacing::Clock::duration>(std::chrono::duration<double>(s));
}

} // namespace

void CPacing::Configure(double workerPause, double requestsPerSecond) {
    std::lock_guard lock(m_mutex);
    m_workerPause = std::max(0.0, workerPause);
    // Four requests a second give 0.25 s between requests; zero or a negative rate means no limit.
    m_rateSpacing = requestsPerSecond > 0 ? 1.0 / requestsPerSecond : 0;
    m_crawlDelay = 0;
    m_penalty = 0;
    m_giveUps = 0;
    m_overloadLeft = 0;
    m_penaltyUntil = {};
    m_nextSlot = {};
    m_lastRequest.fill({});
}

void CPacing::SetCrawlDelay(double seconds) {
    std::lock_guard lock(m_mutex);
    m_crawlDelay = std::max(m_crawlDelay, seconds);
    // Told right after the request for robots.txt: that one counts too.
    m_nextSlot = std::max(m_nextSlot, Clock::now() + Seconds(m_crawlDelay));
}

void CPacing::SlowDown(double longest) {
    if (!WaitsForOverload())
        return;
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    // The penalty doubles while the last one is still in force, or else starts again at base (at
    // least 0.5 s), and is capped by kMaxPenalty and longest. With no other spacing and longest 3:
    // 0.5, 1, 2, 3, 3.
    const double base = std::max(0.5, SpacingLocked(now));
    m_penalty = std::min(std::min(kMaxPenalty, std::max(0.0, longest)),
                         std::max(base, now < m_penaltyUntil ? m_penalty * 2 : base));
    m_penaltyUntil = now + kPenaltyTime;
}

void CPacing::Answered() {
    if (m_giveUps.load(std::memory_order_relaxed) != 0)
        m_giveUps.store(0, std::memory_order_relaxed);
}

void CPacing::GaveUp() {
    // fetch_add returns the old count, so only the call that makes the streak exactly
    // kGiveUpStreak clears the penalty; later calls return here.
    if (m_giveUps.fetch_add(1, std::memory_order_relaxed) + 1 != kGiveUpStreak)
        return;
    // Waiting no more for the server, the run need not crawl for it either.
    std::lock_guard lock(m_mutex);
    m_penalty = 0;
    m_penaltyUntil = {};
}

bool CPacing::WaitsForOverload() const {
    return m_giveUps.load(std::memory_order_relaxed) < kGiveUpStreak &&
           m_overloadLeft.load(std::memory_order_relaxed) > 0;
}

void CPacing::SetOverloadBudget(double seconds) {
    m_overloadLeft = static_cast<long>(std::clamp(seconds, 0.0, 1e9));
}

long CPacing::TakeOverloadWait(long wanted) {
    wanted = std::max(0L, wanted);
    long left = m_overloadLeft.load(std::memory_order_relaxed);
    long taken = 0;
    // A failed compare_exchange_weak reloads left, so taken is worked out again. For example,
    // wanted 10 with 4 left takes 4 and leaves 0.
    do
        taken = std::min(wanted, left);
    while (!m_overloadLeft.compare_exchange_weak(left, left - taken, std::memory_order_relaxed));
    return taken;
}

double CPacing::SpacingLocked(Clock::time_point now) const {
    double spacing = std::max(m_rateSpacing, m_crawlDelay);
    if (now < m_penaltyUntil)
        spacing = std::max(spacing, m_penalty);
    return spacing;
}

double CPacing::Spacing() const {
    std::lock_guard lock(m_mutex);
    return SpacingLocked(Clock::now());
}

bool CPacing::Paced() const {
    std::lock_guard lock(m_mutex);
    return m_workerPause > 0 || SpacingLocked(Clock::now()) > 0;
}

bool CPacing::AwaitTurn(int worker, const CEvent* cancel) {
    const bool mine = worker >= 0;
    const std::size_t me = mine ? static_cast<std::size_t>(worker) % kWorkerCount : 0;
    Clock::time_point own;
    {
        std::lock_guard lock(m_mutex);
        // Returning here books nothing, so an unpaced run leaves m_nextSlot and m_lastRequest
        // untouched.
        if (m_workerPause <= 0 && SpacingLocked(Clock::now()) <= 0)
            return true;
        if (mine && m_lastRequest[me] != Clock::time_point{})
            own = m_lastRequest[me] + Seconds(m_workerPause);
    }
    // The worker's own pause first, then a place in the run's spacing: a
    // slot booked before the own pause ended would sit unused.
    if (own > Clock::now() && !Sleep(own - Clock::now(), cancel))
        return false;
    Clock::time_point slot;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        // With a spacing of 0.25 s and m_nextSlot in the past, the first caller goes now and the
        // next one at now + 0.25.
        slot = std::max(now, m_nextSlot);
        m_nextSlot = slot + Seconds(SpacingLocked(now));
        if (mine)
            m_lastRequest[me] = slot;
    }
    const auto now = Clock::now();
    return slot <= now || Sleep(slot - now, cancel);
}

bool CPacing::Sleep(Clock::duration time, const CEvent* cancel) const {
    const auto until = Clock::now() + time;
    for (;;) {
        const auto now = Clock::now();
        if (now >= until)
            return !(m_stop.Test() || (cancel && cancel->Test()));
        // Rounded up, so that the wait never ends a little early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        // WaitAny takes two events; without a cancel, stop fills both places.
        const CEvent* events[] = {&m_stop, cancel ? cancel : &m_stop};
        if (CEvent::WaitAny(events, left))
            return false;
    }
}

} // namespace pg
