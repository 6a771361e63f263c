#include "run/WorkerPool.h"

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "job/ProgressSurface.h"
#include "job/RunEvents.h"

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

void WorkerProc(CDownloadJob& jobRef, int me) {
    CDownloadJob* job = &jobRef;
    CRunEvents& events = job->Events();
    CEvent& done = events.done[me];
    const auto allDone = DoneEvents(events);

    for (;;) {
        if (events.stop.Test())
            break;

        int index = -1;
        int part = 0;
        std::string address;
        {
            std::lock_guard lock(*job->m_pLock);
            // The limit test, the claim, the count and the reset of the done
            // event happen in one hold of the lock: no worker can overshoot
            // the count limit, and the end test can never see this worker
            // idle while it is about to fetch.
            if (job->Settings().maxCount > 0 && job->m_nCount >= job->Settings().maxCount)
                break;
            index = job->ClaimNext();
            if (index == kClaimBeyondRange)
                break;
            if (index >= 0) {
                address = job->m_arrAddresses[static_cast<std::size_t>(index)];
                // Read in this hold of the lock, so the fetch need not take
                // it again for that.
                part = job->IsPartLocked(static_cast<std::size_t>(index)) ? 1 : 0;
                ++job->m_nCount;
                done.Reset();
                // A row's Cancel ends the fetch it was pressed for, never a
                // later one.
                events.cancel[me].Reset();
            } else {
                // Idle from here on. Set in the same hold as the failed claim:
                // all five done events set at once then means that no fetch
                // is under way and nobody found anything left to claim.
                job->m_workAvailable.Reset();
                done.Set();
            }
        }

        if (index >= 0) {
            if (job->m_pOwner)
                job->m_pOwner->SetRowLabel(me, address.empty() ? "index.htm" : address);
            CPageDownloader downloader;
            downloader.m_pJob = job;
            downloader.m_nWorker = me;
            downloader.m_nPart = part;
            if (downloader.FetchPage(address, index) == kFetchBadJoin)
                job->FinishFetch(static_cast<std::size_t>(index), EFetchOutcome::Skipped, 0);
            continue;
        }

        if (CEvent::TestAll(allDone))
            break;
        // Pause until new addresses arrive, the run stops, the others are
        // all idle too, or a second has passed.
        const CEvent* wake[] = {&events.stop, &job->m_workAvailable};
        CEvent::WaitAny(wake, kIdlePause);
        if (CEvent::TestAll(allDone))
            break;
    }
    done.Set();
    // Idle workers look again at once: the crawl may be over for them too.
    job->m_workAvailable.Set();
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
