#pragma once
// How fast a run asks: a pause between two requests of one worker, a spacing
// between any two requests of the run (from the requests-per-second limit
// or a robots.txt Crawl-delay), and a slower spacing for a while after a
// server said it was overloaded (429, 503). Waits are cut short by the stop
// and by the worker's cancel; no lock is held while one lasts.

#include "job/RunObserver.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

namespace pg {

class CEvent;

class CPacing {
public:
    using Clock = std::chrono::steady_clock;

    // stop: the run's stop event, which cuts every wait short.
    explicit CPacing(const CEvent& stop) : m_stop(stop) {}

    // For a new run: seconds between two requests of one worker, and
    // requests a second of the whole run (0: no limit either way).
    void Configure(double workerPause, double requestsPerSecond);
    // A Crawl-delay: the run's spacing is at least this many seconds, from
    // now on.
    void SetCrawlDelay(double seconds);
    // An overloaded server: the run's spacing doubles (from half a second
    // up to kMaxPenalty, and never past longest seconds, the longest wait
    // for such a server) and stays so for kPenaltyTime after the last one.
    void SlowDown(double longest = kMaxPenalty);
    // The waiting for overloaded servers is bounded per run, not only per
    // answer: once kGiveUpStreak addresses in a row have given up after
    // their retries, further 429 and 503 answers are not waited for in
    // this run, and the slow-down ends, until an address gets another
    // answer. Answered: an address got an answer other than 429 or 503.
    // GaveUp: one gave up on them.
    void Answered();
    void GaveUp();
    bool WaitsForOverload() const;
    static constexpr int kGiveUpStreak = 3;
    // All the waits for overloaded servers in a run together take at most
    // seconds (set after Configure), however the answers come: a server
    // that answers 429 to most requests but not to all never breaks the
    // streak above. TakeOverloadWait gives the part of wanted seconds left
    // in it and books them; once it is spent, WaitsForOverload is false.
    void SetOverloadBudget(double seconds);
    long TakeOverloadWait(long wanted);

    // Waits until worker may send its next request, and books that moment;
    // a worker below 0 (a request of no worker's own) keeps no own pause.
    // False when the stop or cancel cut the wait short.
    bool AwaitTurn(int worker, const CEvent* cancel);
    // The run's spacing now, in seconds.
    double Spacing() const;
    // Whether requests wait their turn at all now: a pause of the workers,
    // a request rate, a Crawl-delay or an overloaded server's slow-down.
    bool Paced() const;

    // Sleeps for the time given unless the stop or cancel come first;
    // false when they did.
    bool Sleep(Clock::duration time, const CEvent* cancel) const;

    static constexpr std::chrono::seconds kPenaltyTime{30};
    static constexpr double kMaxPenalty = 8;

private:
    const CEvent& m_stop;
    double SpacingLocked(Clock::time_point now) const;
    mutable std::mutex m_mutex;
    double m_workerPause = 0;
    double m_rateSpacing = 0;
    double m_crawlDelay = 0;
    double m_penalty = 0;
    // Addresses in a row that gave up on 429 or 503; atomic, so that every
    // answer's Answered costs no lock.
    std::atomic<int> m_giveUps{0};
    // Seconds of waiting for overloaded servers left to this run.
    std::atomic<long> m_overloadLeft{0};
    Clock::time_point m_penaltyUntil{};
    Clock::time_point m_nextSlot{};
    std::array<Clock::time_point, kWorkerCount> m_lastRequest{};
};

} // namespace pg
