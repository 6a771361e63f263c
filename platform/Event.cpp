#include "platform/Event.h"

#include <condition_variable>
#include <mutex>

namespace pg {
namespace {
// All events share one mutex and condition variable: "all signalled at the
// same moment" is then a plain check under one lock, and events are set or
// reset a few times per fetch at most, so contention is not a concern.
std::mutex& Mutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& Changed() {
    static std::condition_variable cv;
    return cv;
}
} // namespace

CEvent::CEvent(bool signalled) : m_bSignalled(signalled) {}

void CEvent::Set() {
    {
        std::lock_guard lock(Mutex());
        // Nobody waits for a change that already happened: skipping the
        // wake keeps a busy event (set for every page) free of futex calls.
        if (m_bSignalled)
            return;
        m_bSignalled = true;
    }
    Changed().notify_all();
}

void CEvent::Reset() {
    std::lock_guard lock(Mutex());
    m_bSignalled = false;
}

bool CEvent::Test() const {
    std::lock_guard lock(Mutex());
    return m_bSignalled;
}

void CEvent::Wait() const {
    std::unique_lock lock(Mutex());
    Changed().wait(lock, [this] { return m_bSignalled; });
}

bool CEvent::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(Mutex());
    return Changed().wait_for(lock, timeout, [this] { return m_bSignalled; });
}

bool CEvent::TestAll(std::span<const CEvent* const> events) {
    std::lock_guard lock(Mutex());
    for (const CEvent* e : events)
        if (!e->m_bSignalled)
            return false;
    return true;
}

bool CEvent::WaitAny(std::span<const CEvent* const> events, std::chrono::milliseconds timeout) {
    std::unique_lock lock(Mutex());
    return Changed().wait_for(lock, timeout, [&] {
        for (const CEvent* e : events)
            if (e->m_bSignalled)
                return true;
        return false;
    });
}

void CEvent::WaitAll(std::span<const CEvent* const> events) {
    std::unique_lock lock(Mutex());
    Changed().wait(lock, [&] {
        for (const CEvent* e : events)
            if (!e->m_bSignalled)
                return false;
        return true;
    });
}

} // namespace pg
