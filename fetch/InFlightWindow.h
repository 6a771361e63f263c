#pragma once
// How many requests a run keeps in flight on a connection that multiplexes
// them (HTTP/2). The window opens at a few requests and widens toward its
// ceiling while the server answers about as fast as it did at its best: by
// one request for every answer at first (it doubles each round trip), and
// by one for every window's worth of answers once it has had to narrow.
// It halves when the server slows down (the time to the first byte of its
// answers, smoothed, past about twice its best), asks to be spared (a 429
// or 503) or resets a stream; the answers to the requests sent into the
// wider window are then let by, since they say nothing of the narrower
// one. Times are given, never read, so that it can be tested; the caller
// keeps it under a lock of its own.

#include <string>

namespace pg {

class CInFlightWindow {
public:
    // The window a run opens with: as many requests as workers, as over
    // HTTP/1.1.
    static constexpr int kOpening = 5;
    // Below this much the time to the first byte is the machine's jitter,
    // not the server's load (a server on the same machine answers in well
    // under a millisecond).
    static constexpr double kSlackSeconds = 0.005;
    // Answers the smoothed time is made of before it may narrow the window:
    // one slow answer is no trend.
    static constexpr int kMinSamples = 4;

    // ceiling: the most the window may reach (the setting, or the server's
    // SETTINGS_MAX_CONCURRENT_STREAMS when that is smaller); at least 1.
    explicit CInFlightWindow(int ceiling);

    int Size() const { return m_size; }
    int Ceiling() const { return m_ceiling; }
    // The ceiling is lowered (the server announced fewer streams) or
    // raised; the window never lies above it.
    void SetCeiling(int ceiling);

    // An answer whose first byte came firstByteSeconds after its request
    // was sent. Returns why the window narrowed ("" when it did not).
    std::string Answered(double firstByteSeconds);
    // The server answered 429 or 503 (status): the window halves.
    std::string Overloaded(int status);
    // The server reset a stream: the window halves.
    std::string StreamReset();

private:
    // Once narrowed, the answers to the requests that were in flight in the
    // wider window are still to come: they neither narrow nor widen it, nor
    // count toward the smoothed time, so that one slow burst does not halve
    // it again and again down to a single request.
    bool Draining() const { return m_narrowed && m_sinceNarrowed <= m_drain; }
    std::string Narrow(const std::string& why);

    int m_ceiling;
    int m_size;
    double m_best = -1;      // the shortest time to a first byte seen
    double m_smoothed = -1;  // the recent ones, smoothed
    int m_samples = 0;       // answers in the smoothed time
    int m_sinceNarrowed = 0; // answers since it last narrowed
    int m_drain = 0;         // answers let by after it narrowed
    int m_growth = 0;        // answers counted toward the next widening
    bool m_narrowed = false; // from now on it widens by one a window
};

} // namespace pg
