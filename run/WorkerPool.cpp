#include "run/WorkerPool.h"

#include "fetch/PageDownloader.h"
#include "job/Pacing.h"
#include "job/RunEvents.h"
#include "job/RunObserver.h"
#include "site/LinkLimits.h"

#include <algorithm>

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

namespace pg {

namespace {

// How long an idle lane sleeps before it looks again unasked, and how long
// one waiting for room before it looks at the stop.
constexpr auto kIdlePause = std::chrono::milliseconds(1000);
constexpr auto kRowPause = std::chrono::milliseconds(200);

// The most requests the setting may keep in flight: a profile edited by
// hand may hold anything.
constexpr int kMostInFlight = 256;

} // namespace

CFetchStages::CFetchStages(CDownloadJob& job, int lanes, int pageWorkers)
    : m_job(job), m_lanes(lanes), m_pageWorkers(pageWorkers),
      m_window(std::clamp(job.Settings().inFlight, 1, kMostInFlight)) {}

CFetchStages::~CFetchStages() {
    Join();
}

void CFetchStages::Start() {
    std::lock_guard lock(m_job.ListLock());
    // The page workers first: a lane's first fetch finds them there. One
    // that cannot start is simply missing: the lanes do its share.
    for (int i = 0; i < m_pageWorkers; ++i) {
        try {
            m_threads.emplace_back(&CFetchStages::PageWorker, this);
        } catch (const std::system_error&) {
        }
    }
    AddLanesLocked();
    // Without any lane the stages end at once.
    CheckEndLocked();
}

void CFetchStages::AddLanesLocked() {
    const int wanted = std::max(m_lanes, m_multiplexed ? LimitLocked() : 0);
    while (m_lanesStarted < wanted && !m_finished && !m_job.Events().stop.Test()) {
        try {
            m_threads.emplace_back(&CFetchStages::Lane, this);
        } catch (const std::system_error&) {
            // The lanes there are carry on; no more are tried.
            m_lanesStarted = wanted;
            return;
        }
        ++m_lanesStarted;
        ++m_lanesActive;
    }
}

void CFetchStages::AwaitEnd() {
    m_ended.Wait();
}

void CFetchStages::Join() {
    // A lane may add others until the stages end: join until none is left.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_job.ListLock());
            threads.swap(m_threads);
        }
        if (threads.empty())
            return;
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
    }
}

int CFetchStages::LimitLocked() const {
    if (!m_multiplexed || m_job.Pacing().Paced())
        return kWorkerCount;
    return m_window.Size();
}

void CFetchStages::CheckEndLocked() {
    if (m_finished || m_alive > 0 || (!m_over && m_lanesActive > 0))
        return;
    m_finished = true;
    m_ended.Set();
    // Whoever waits looks again, and leaves.
    m_rowFreed.notify_all();
    m_fetchReady.notify_all();
    m_job.WorkAvailable().Set();
}

// The limit test, the claim and the count happen in one hold of
// the lock: no lane can overshoot the count limit, and no lane can find
// the list empty while a fetch that may add to it is still alive.
CFetchStages::ENext CFetchStages::Claim(CTask& task) {
    CDownloadJob& job = m_job;
    const CEvent& stop = job.Events().stop;
    std::unique_lock lock(job.ListLock());
    for (;;) {
        if (m_finished || m_over || stop.Test())
            return ENext::Leave;
        if (job.Settings().maxCount > 0 && job.Count() >= job.Settings().maxCount)
            return ENext::Leave;
        if (m_alive < LimitLocked())
            break;
        // As many fetches are alive as may be: one of them ends soon. The
        // stop is looked at again now and then meanwhile.
        m_rowFreed.wait_for(lock, kRowPause);
    }
    const CClaim claim = job.ClaimNext();
    switch (claim.result) {
    case CClaim::EResult::BeyondRange:
        return ENext::Leave;
    case CClaim::EResult::NoneLeft:
        // Reset in the same hold as the failed claim: new addresses set it
        // again. Nothing to claim and nothing alive that could add to the
        // list means the crawl is over.
        job.WorkAvailable().Reset();
        if (m_alive == 0) {
            m_over = true;
            CheckEndLocked();
            return ENext::Leave;
        }
        return ENext::Idle;
    case CClaim::EResult::Taken:
        break;
    }
    ++m_alive;
    job.AddInFlight(1);
    task.index = claim.index;
    task.address = job.Addresses()[claim.index];
    task.part = job.IsPartLocked(claim.index) ? 1 : 0;
    job.SetCount(job.Count() + 1);
    return ENext::Fetch;
}

void CFetchStages::Lane() {
    const CEvent& stop = m_job.Events().stop;
    CTask task;
    for (;;) {
        const ENext next = Claim(task);
        if (next == ENext::Leave)
            break;
        if (next == ENext::Fetch) {
            Transfer(task);
            continue;
        }
        // Nothing to claim until a fetch alive adds to the list or ends.
        const CEvent* wake[] = {&stop, &m_job.WorkAvailable(), &m_ended};
        CEvent::WaitAny(wake, kIdlePause);
    }
    std::lock_guard lock(m_job.ListLock());
    --m_lanesActive;
    CheckEndLocked();
}

void CFetchStages::Transfer(CTask& task) {
    CDownloadJob& job = m_job;
    // The fetch takes its place on the row with the fewest: with five alive,
    // a row of its own.
    auto fetch = std::make_unique<CPageDownloader>(job, CPageDownloader::kLeastSharedRow);
    job.Rows().SetLabel(fetch->m_ticket, task.address.empty() ? "index.htm" : task.address);
    fetch->m_nPart = task.part;
    // Another host's file says nothing of the site's server.
    const bool site = task.address.find(kOtherHostMarker) == std::string::npos;
    const bool sent = fetch->Transfer(std::move(task.address), static_cast<int>(task.index));
    Learn(site, fetch->m_signs);
    if (!sent) {
        job.FinishFetch(task.index, EFetchOutcome::Skipped, 0);
        fetch.reset();
        Release();
        return;
    }
    Hand(std::move(fetch));
}

void CFetchStages::Learn(bool site, const CPageDownloader::CTransferSigns& signs) {
    m_job.AddInFlight(-1);
    // Over HTTP/1.1 there is nothing to learn, and no lock to take for it.
    if (!site || (signs.httpVersion < 20 && !signs.streamReset))
        return;
    std::string news, narrowed;
    {
        std::lock_guard lock(m_job.ListLock());
        const int before = LimitLocked();
        if (signs.httpVersion >= 20 && !m_multiplexed) {
            m_multiplexed = true;
            news = m_job.Pacing().Paced()
                       ? std::string("The site answers over HTTP/2: its requests are spaced "
                                     "out, five in flight at most.")
                       : "The site answers over HTTP/2: up to " +
                             std::to_string(m_window.Ceiling()) + " requests in flight at once.";
        }
        if (m_multiplexed) {
            if (signs.streamReset)
                narrowed = m_window.StreamReset();
            else if (signs.status == 429 || signs.status == 503)
                narrowed = m_window.Overloaded(signs.status);
            else if (signs.httpVersion != 0 && signs.firstByteSeconds >= 0)
                narrowed = m_window.Answered(signs.firstByteSeconds);
        }
        const int now = LimitLocked();
        if (now > before) {
            AddLanesLocked();
            // Lanes waiting for room may claim as many more.
            for (int i = before; i < now; ++i)
                m_rowFreed.notify_one();
        }
    }
    if (!news.empty())
        m_job.Log(news);
    if (!narrowed.empty())
        m_job.Log(narrowed);
}

void CFetchStages::Hand(std::unique_ptr<CPageDownloader> fetch) {
    {
        std::lock_guard lock(m_job.ListLock());
        // The page work goes on only when the lane has another transfer to
        // begin (room for one more fetch) and a page worker waits for it. A
        // lane that would only wait for room does it itself: with five
        // fetches alive and five lanes, that is every time, and a page costs
        // no wake of another thread.
        if (m_waitingWorkers > 0 && m_alive < LimitLocked()) {
            m_ready.push_back(std::move(fetch));
            m_fetchReady.notify_one();
            return;
        }
    }
    Complete(std::move(fetch));
}

void CFetchStages::Complete(std::unique_ptr<CPageDownloader> fetch) {
    fetch->Complete();
    // Its session and files go before the row is free for the next.
    fetch.reset();
    Release();
}

void CFetchStages::Release() {
    std::lock_guard lock(m_job.ListLock());
    --m_alive;
    m_rowFreed.notify_one();
    // A lane that found the list empty looks again: with one fetch fewer
    // alive, the crawl may be over. (Already set, this costs no wake.)
    m_job.WorkAvailable().Set();
    CheckEndLocked();
}

void CFetchStages::PageWorker() {
    std::unique_lock lock(m_job.ListLock());
    for (;;) {
        ++m_waitingWorkers;
        m_fetchReady.wait(lock, [this] { return !m_ready.empty() || m_finished; });
        --m_waitingWorkers;
        if (m_ready.empty())
            break;
        std::unique_ptr<CPageDownloader> fetch = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        Complete(std::move(fetch));
        lock.lock();
    }
}

} // namespace pg
