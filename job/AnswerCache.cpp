#include "job/AnswerCache.h"

#include <utility>

namespace pg {

std::shared_ptr<const CAnswer> CAnswerCache::Find(std::string_view address) const {
    std::lock_guard lock(m_lock);
    const auto it = m_answers.find(std::string(address));
    return it == m_answers.end() ? nullptr : it->second;
}

void CAnswerCache::Keep(std::string_view address, std::shared_ptr<const CAnswer> answer) {
    if (!answer)
        return;
    const std::size_t size = answer->body.size() + address.size();
    if (size > m_budget / 16)
        return;
    std::lock_guard lock(m_lock);
    auto [it, added] = m_answers.try_emplace(std::string(address), std::move(answer));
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

void CAnswerCache::Clear() {
    std::lock_guard lock(m_lock);
    m_answers.clear();
    m_order.clear();
    m_size = 0;
}

} // namespace pg
