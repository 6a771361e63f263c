#pragma once
// Manual-reset events: set, reset, zero-timeout test, unbounded wait, and a
// wait for several events being signalled at the same moment.

#include <chrono>
#include <initializer_list>
#include <span>

namespace pg {

class CEvent {
public:
    explicit CEvent(bool signalled = false);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    // Zero-timeout test: true when signalled. Never blocks on other waiters.
    bool Test() const;
    // Blocks until signalled.
    void Wait() const;
    // Blocks until signalled or the time is up; true when signalled.
    bool WaitFor(std::chrono::milliseconds timeout) const;

    // True when every event is signalled at this one moment.
    static bool TestAll(std::span<const CEvent* const> events);
    // Blocks until one of the events is signalled or the time is up; true
    // when one is signalled.
    static bool WaitAny(std::span<const CEvent* const> events, std::chrono::milliseconds timeout);
    // Blocks until every event is signalled at the same moment.
    static void WaitAll(std::span<const CEvent* const> events);

private:
    bool m_bSignalled;
};

} // namespace pg
