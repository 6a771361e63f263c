#pragma once
// The run's fetches in two stages with a queue between them. Transfer lanes
// each claim the next address of the list and carry out its request and
// response (the body held for rewriting or written to its part file as it
// comes); page workers then do each transferred fetch's page work (its
// links judged and rewritten, its file committed, its outcome reported).
//
// Every fetch alive, from its claim to the end of its page work, holds one
// of the rows: the row shows it and the row's "Cancel" cancels it, and no
// more fetches are alive than there are rows. A lane hands its fetch's page
// work to a page worker when it has another transfer to begin, and does it
// itself when it would only wait. With as many lanes as rows, as today, at
// most five requests are in flight and each lane does its own page work, as
// five workers did; a transport that multiplexes can add lanes, and fetches
// per row, without touching the page work.

#include "job/DownloadJob.h"
#include "platform/Event.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pg {

class CPageDownloader;

class CFetchStages {
public:
    explicit CFetchStages(CDownloadJob& job, int lanes = kWorkerCount,
                          int pageWorkers = kWorkerCount);
    // Joins what is still running (after Stop on the job, at once).
    ~CFetchStages();
    CFetchStages(const CFetchStages&) = delete;
    CFetchStages& operator=(const CFetchStages&) = delete;

    // Starts the lanes and the page workers. A thread that cannot start
    // counts as gone; without any page worker the lanes do the page work.
    void Start();
    // Returns once the crawl is over: nothing is left to claim and no fetch
    // is alive, or every lane has left (the count limit, the range's end,
    // the stop) and the fetches they began are complete.
    void AwaitEnd();
    // Waits until every thread has ended; the run sets its stop first.
    void Join();

private:
    // The entry a lane claimed, read in the hold of the lock that claimed
    // it, so that the fetch need not take it again for that.
    struct CTask {
        std::size_t index = 0;
        std::string address;
        int part = 0;
        int row = 0;
    };
    enum class ENext { Fetch, Idle, Leave };

    void Lane();
    void PageWorker();
    // Under the job's lock: the count limit, a free row (waited for) and
    // the claim.
    ENext Claim(CTask& task);
    void Transfer(CTask& task);
    // The fetch goes to a page worker, or is completed on the lane.
    void Hand(std::unique_ptr<CPageDownloader> fetch);
    void Complete(std::unique_ptr<CPageDownloader> fetch);
    // The fetch of row is over: the row is free, its links are in the list.
    void Release(int row);
    // Under the job's lock: the first row no fetch holds, -1 when all do.
    int FreeRowLocked() const;
    // Under the job's lock: ends the stages once nothing can happen any
    // more.
    void CheckEndLocked();

    CDownloadJob& m_job;
    const int m_lanes;
    const int m_pageWorkers;
    std::vector<std::thread> m_threads;
    // Under the job's lock.
    std::array<bool, kWorkerCount> m_rowBusy{};
    int m_alive = 0;          // fetches claimed and not yet complete
    int m_lanesActive = 0;    // lanes not yet gone
    int m_waitingWorkers = 0; // page workers waiting for a fetch
    bool m_over = false;      // a lane found nothing to claim and nothing alive
    bool m_finished = false;  // m_ended is set
    std::deque<std::unique_ptr<CPageDownloader>> m_ready;
    // The hand-overs of every page wake one thread, not all: a lane waiting
    // for a row, a page worker waiting for a fetch. Both wait on the job's
    // lock.
    std::condition_variable m_rowFreed;
    std::condition_variable m_fetchReady;
    CEvent m_ended;
};

} // namespace pg
