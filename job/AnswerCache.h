#pragma once
// What a run answered its browser's requests with, kept for the pages run
// after it: the stylesheets, scripts and images that every page of a site
// shares are fetched once, not once a page. Bounded: the oldest answers go
// first once the budget is full.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pg {

class CEvent;

// One answer: the final status, the Content-Type and the decoded body.
struct CAnswer {
    int status = 0;
    std::string contentType;
    std::string body;
};

class CAnswerCache {
public:
    explicit CAnswerCache(std::size_t budget = kDefaultBudget) : m_budget(budget) {}
    // The answer kept for address (a list entry's text), null when none is.
    std::shared_ptr<const CAnswer> Find(std::string_view address) const;
    // Keeps answer for address; one larger than a sixteenth of the budget is
    // not kept (it would push out many others). Ends an expectation of it.
    void Keep(std::string_view address, std::shared_ptr<const CAnswer> answer);
    // A fetch of address for the browser has begun: Await waits for its
    // answer until Keep or Forget.
    void Expect(std::string_view address);
    void Forget(std::string_view address);
    // The answer for address, once an expected one is in (waiting at most
    // until the deadline, or until cancel or stop is set); null when none
    // was expected or none came.
    std::shared_ptr<const CAnswer> Await(std::string_view address,
                                         std::chrono::steady_clock::time_point deadline,
                                         const CEvent& cancel, const CEvent& stop);
    void Clear();

    static constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;

private:
    mutable std::mutex m_lock;
    std::size_t m_budget;
    std::size_t m_size = 0;
    std::unordered_map<std::string, std::shared_ptr<const CAnswer>> m_answers;
    std::deque<std::string> m_order; // oldest first
    std::unordered_set<std::string> m_expected;
    std::condition_variable m_came;
};

} // namespace pg
