#include "run/Crawl.h"

#include <utility>

namespace pg {

CCrawl::~CCrawl() {
    Stop();
    Wait();
}

void CCrawl::Start(std::string address, std::function<void(ERunResult)> told,
                   std::function<void()> ended) {
    Wait();
    // Armed before the thread starts, so that a Stop meanwhile is not lost.
    m_job.Arm();
    m_over = false;
    m_thread = std::thread(
        [this, address = std::move(address), told = std::move(told), ended = std::move(ended)] {
            RunOnce(address, told);
            m_over = true;
            if (ended)
                ended();
        });
}

ERunResult CCrawl::Run(const std::string& address, const std::function<void()>& underway) {
    Wait();
    m_job.Arm();
    if (underway)
        underway();
    return RunOnce(address, {});
}

ERunResult CCrawl::RunOnce(const std::string& address,
                           const std::function<void(ERunResult)>& told) {
    const ERunResult result = m_job.Run(address.c_str());
    m_result = result;
    if (told)
        told(result);
    // A run that ended early set no stop itself: the next Start is
    // accepted again.
    m_job.Stop();
    return result;
}

void CCrawl::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace pg
