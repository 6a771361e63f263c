/*
 * Keeps recent browser answers by address under a byte budget and lets one thread wait for an
 * answer another thread is still fetching. m_answers holds the answers, m_order their insertion
 * order for oldest-first eviction, and m_expected the addresses with a fetch under way. Expect
 * must come before the fetch; Keep or Forget ends the expectation and wakes waiters on m_came. All
 * state is guarded by m_lock.
 */
#include "job/AnswerCache.h"

#include "platform/Event.h"

#include <algorithm>
#include <utility>

namespace pg {

std::shared_ptr<const CAnswer> CAnswerCache::Find(std::string_view address) const {
    std::lock_guard lock(m_lock);
    // Expectations are ignored here: an address still being fetched gives null.
    const auto it = m_answers.find(std::string(address));
    return it == m_answers.end() ? nullptr : it->second;
}

void CAnswerCache::Keep(std::string_view address, std::shared_ptr<const CAnswer> answer) {
    // A null answer only ends the expectation.
    if (!answer)
        return Forget(address);
    // Counted size is body plus key; status and content type are not charged.
    const std::size_t size = answer->body.size() + address.size();
    std::lock_guard lock(m_lock);
    // Waiters are woken even when the answer is then too large or already kept.
    if (m_expected.erase(std::string(address)) > 0)
        m_came.notify_all();
    // With the default 64 MiB budget, answers over 4 MiB are dropped.
    if (size > m_budget / 16)
        return;
    auto [it, added] = m_answers.try_emplace(std::string(address), std::move(answer));
    // An address already kept keeps its first answer, and its size is not counted twice.
    if (!added)
        return;
    m_order.push_back(it->first);
    m_size += size;
    while (m_size > m_budget && !m_order.empty()) {
        const auto old = m_answers.find(m_order.front());
        if (old != m_answers.end()) {
            m_size -= old->second->body.size() + old->first.size();
            m_answers.erase(old);
        }
        m_order.pop_front();
    }
}

void CAnswerCache::Expect(std::string_view address) {
    std::lock_guard lock(m_lock);
    // A set: Expect twice is one expectation, ended by a single Keep or Forget.
    m_expected.emplace(address);
}

void CAnswerCache::Forget(std::string_view address) {
    std::lock_guard lock(m_lock);
    if (m_expected.erase(std::string(address)) > 0)
        m_came.notify_all();
}

std::shared_ptr<const CAnswer> CAnswerCache::Await(std::string_view address,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   const CEvent& cancel, const CEvent& stop) {
    const std::string key(address);
    std::unique_lock lock(m_lock);
    // Looked at again now and then for the cancel and the stop, which wake
    // nobody here.
    while (m_expected.count(key) > 0) {
        if (cancel.Test() || stop.Test() || std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        // Each wait lasts at most 100 ms, so a cancel or stop is noticed within about that.
        m_came.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                       std::chrono::milliseconds(100)));
    }
    // Returns whatever is kept for the address, which is null when the answer was too large to
    // keep.
    const auto it = m_answers.find(key);
    return it == m_answers.end() ? nullptr : it->second;
}

void CAnswerCache::Clear() {
    std::lock_guard lock(m_lock);
    m_answers.clear();
    m_order.clear();
    m_expected.clear();
    // Woken waiters find no expectation and return null.
    m_came.notify_all();
    m_size = 0;
}

} // namespace pg
