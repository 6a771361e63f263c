#include "run/WorkerPool.h"

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "job/RunEvents.h"
#include "job/RunObserver.h"

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace pg {

namespace {

constexpr auto kIdlePause = std::chrono::milliseconds(1000);

std::array<const CEvent*, kWorkerCount> DoneEvents(const CRunEvents& events) {
    std::array<const CEvent*, kWorkerCount> done{};
    for (int i = 0; i < kWorkerCount; ++i)
        done[i] = &events.done[i];
    return done;
}

} // namespace

namespace {

// What a worker does after a look at the list.
enum class ENext { Fetch, Idle, Leave };

// The entry a worker claimed, read in the hold of the lock that claimed it,
// so that the fetch need not take it again for that.
struct CTask {
    std::size_t index = 0;
    std::string address;
    int part = 0;
};

// The limit test, the claim, the count and the reset of the done event
// happen in one hold of the lock: no worker can overshoot the count limit,
// and the end test can never see this worker idle while it is about to
// fetch.
ENext ClaimTask(CDownloadJob& job, int me, CTask& task) {
    CRunEvents& events = job.Events();
    std::lock_guard lock(*job.m_pLock);
    if (job.Settings().maxCount > 0 && job.m_nCount >= job.Settings().maxCount)
        return ENext::Leave;
    const CClaim claim = job.ClaimNext();
    switch (claim.result) {
    case CClaim::EResult::BeyondRange:
        return ENext::Leave;
    case CClaim::EResult::NoneLeft:
        // Idle from here on. Set in the same hold as the failed claim: all
        // five done events set at once then means that no fetch is under
        // way and nobody found anything left to claim.
        job.m_workAvailable.Reset();
        events.done[me].Set();
        return ENext::Idle;
    case CClaim::EResult::Taken:
        break;
    }
    task.index = claim.index;
    task.address = job.m_arrAddresses[claim.index];
    task.part = job.IsPartLocked(claim.index) ? 1 : 0;
    ++job.m_nCount;
    events.done[me].Reset();
    // A row's Cancel ends the fetch it was pressed for, never a later one.
    events.cancel[me].Reset();
    return ENext::Fetch;
}

void FetchTask(CDownloadJob& job, int me, const CTask& task) {
    job.Rows().SetLabel(me, task.address.empty() ? "index.htm" : task.address);
    CPageDownloader downloader;
    downloader.m_pJob = &job;
    downloader.m_nWorker = me;
    downloader.m_nPart = task.part;
    if (downloader.FetchPage(task.address, static_cast<int>(task.index)) == kFetchBadJoin)
        job.FinishFetch(task.index, EFetchOutcome::Skipped, 0);
}

// Pauses an idle worker until new addresses arrive, the run stops, the
// others are all idle too, or a second has passed. False when all five
// are idle at once: the crawl is over.
bool AwaitWork(CDownloadJob& job, const std::array<const CEvent*, kWorkerCount>& allDone) {
    if (CEvent::TestAll(allDone))
        return false;
    const CEvent* wake[] = {&job.Events().stop, &job.m_workAvailable};
    CEvent::WaitAny(wake, kIdlePause);
    return !CEvent::TestAll(allDone);
}

} // namespace

void WorkerProc(CDownloadJob& job, int me) {
    CRunEvents& events = job.Events();
    const auto allDone = DoneEvents(events);
    CTask task;
    while (!events.stop.Test()) {
        const ENext next = ClaimTask(job, me, task);
        if (next == ENext::Leave)
            break;
        if (next == ENext::Fetch)
            FetchTask(job, me, task);
        else if (!AwaitWork(job, allDone))
            break;
    }
    events.done[me].Set();
    // Idle workers look again at once: the crawl may be over for them too.
    job.m_workAvailable.Set();
}

void CDownloadJob::RunWorkers() {
    // Every worker of the previous run has been joined (runs of a job take
    // turns), so its events can be cleared for this one.
    for (int i = 0; i < kWorkerCount; ++i) {
        m_events.done[i].Reset();
        m_events.cancel[i].Reset();
    }
    for (int i = 0; i < kWorkerCount; ++i) {
        try {
            m_workers[i] = std::thread(WorkerProc, std::ref(*this), i);
        } catch (const std::system_error&) {
            // A worker that cannot start counts as gone; the others do the
            // work, and the wait below must not hang on its done event.
            m_events.done[i].Set();
        }
    }
    CEvent::WaitAll(DoneEvents(m_events));
}

void CDownloadJob::JoinWorkers() {
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
}

} // namespace pg
