#include "run/WorkerPool.h"

#include "fetch/PageDownloader.h"
#include "job/RunEvents.h"
#include "job/RunObserver.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

namespace pg {

namespace {

// How long an idle lane sleeps before it looks again unasked, and how long
// one waiting for a row before it looks at the stop.
constexpr auto kIdlePause = std::chrono::milliseconds(1000);
constexpr auto kRowPause = std::chrono::milliseconds(200);

} // namespace

CFetchStages::CFetchStages(CDownloadJob& job, int lanes, int pageWorkers)
    : m_job(job), m_lanes(lanes), m_pageWorkers(pageWorkers) {}

CFetchStages::~CFetchStages() {
    Join();
}

void CFetchStages::Start() {
    // Every thread of the previous run has been joined (runs of a job take
    // turns), so the rows' cancels can be cleared for this one.
    for (CEvent& cancel : m_job.Events().cancel)
        cancel.Reset();
    {
        std::lock_guard lock(m_job.ListLock());
        m_lanesActive = m_lanes;
    }
    // The page workers first: a lane's first fetch finds them there. One
    // that cannot start is simply missing: the lanes do its share.
    for (int i = 0; i < m_pageWorkers; ++i) {
        try {
            m_threads.emplace_back(&CFetchStages::PageWorker, this);
        } catch (const std::system_error&) {
        }
    }
    // A lane that cannot start counts as gone: without any, the stages end
    // at once.
    for (int i = 0; i < m_lanes; ++i) {
        try {
            m_threads.emplace_back(&CFetchStages::Lane, this);
        } catch (const std::system_error&) {
            std::lock_guard lock(m_job.ListLock());
            --m_lanesActive;
            CheckEndLocked();
        }
    }
}

void CFetchStages::AwaitEnd() {
    m_ended.Wait();
}

void CFetchStages::Join() {
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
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

// The limit test, the claim, the count and the row happen in one hold of
// the lock: no lane can overshoot the count limit, and no lane can find
// the list empty while a fetch that may add to it is still alive.
CFetchStages::ENext CFetchStages::Claim(CTask& task) {
    CDownloadJob& job = m_job;
    const CEvent& stop = job.Events().stop;
    std::unique_lock lock(job.ListLock());
    int row = -1;
    for (;;) {
        if (m_finished || m_over || stop.Test())
            return ENext::Leave;
        if (job.Settings().maxCount > 0 && job.Count() >= job.Settings().maxCount)
            return ENext::Leave;
        row = FreeRowLocked();
        if (row >= 0)
            break;
        // Every row's fetch is alive: one of them ends soon. The stop is
        // looked at again now and then meanwhile.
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
    m_rowBusy[static_cast<std::size_t>(row)] = true;
    ++m_alive;
    task.row = row;
    task.index = claim.index;
    task.address = job.Addresses()[claim.index];
    task.part = job.IsPartLocked(claim.index) ? 1 : 0;
    job.SetCount(job.Count() + 1);
    // A row's Cancel ends the fetch it was pressed for, never a later one.
    job.Events().cancel[static_cast<std::size_t>(row)].Reset();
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
    job.Rows().SetLabel(task.row, task.address.empty() ? "index.htm" : task.address);
    auto fetch = std::make_unique<CPageDownloader>(job, task.row);
    fetch->m_nPart = task.part;
    if (!fetch->Transfer(std::move(task.address), static_cast<int>(task.index))) {
        job.FinishFetch(task.index, EFetchOutcome::Skipped, 0);
        fetch.reset();
        Release(task.row);
        return;
    }
    Hand(std::move(fetch));
}

void CFetchStages::Hand(std::unique_ptr<CPageDownloader> fetch) {
    {
        std::lock_guard lock(m_job.ListLock());
        // The page work goes on only when the lane has another transfer to
        // begin (a free row) and a page worker waits for it. A lane that
        // would only wait for a row does it itself: with as many lanes as
        // rows, as today, that is every time, and a page costs no wake of
        // another thread.
        if (m_waitingWorkers > 0 && FreeRowLocked() >= 0) {
            m_ready.push_back(std::move(fetch));
            m_fetchReady.notify_one();
            return;
        }
    }
    Complete(std::move(fetch));
}

void CFetchStages::Complete(std::unique_ptr<CPageDownloader> fetch) {
    const int row = fetch->m_nWorker;
    fetch->Complete();
    // Its session and files go before the row is free for the next.
    fetch.reset();
    Release(row);
}

void CFetchStages::Release(int row) {
    std::lock_guard lock(m_job.ListLock());
    m_rowBusy[static_cast<std::size_t>(row)] = false;
    --m_alive;
    m_rowFreed.notify_one();
    // A lane that found the list empty looks again: with one fetch fewer
    // alive, the crawl may be over. (Already set, this costs no wake.)
    m_job.WorkAvailable().Set();
    CheckEndLocked();
}

int CFetchStages::FreeRowLocked() const {
    for (int row = 0; row < kWorkerCount; ++row)
        if (!m_rowBusy[static_cast<std::size_t>(row)])
            return row;
    return -1;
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
