#pragma once
// The run's fetches in two stages with a queue between them. Transfer lanes
// each claim the next address of the list and carry out its request and
// response (the body held for rewriting or written to its part file as it
// comes); page workers then do each transferred fetch's page work (its
// links judged and rewritten, its file committed, its outcome reported).
//
// Every fetch alive, from its claim to the end of its page work, holds a
// place on one of the rows, which shows the oldest of its fetches and
// cancels that one. A lane hands its fetch's page work to a page worker
// when it has another transfer to begin, and does it itself when it would
// only wait.
//
// As many fetches are alive as there are rows, five, as long as the site
// answers over a connection per request (HTTP/1.1): each lane does its own
// page work, as five workers did. Once the site answers over HTTP/2, whose
// one connection carries many requests at once, the window of requests in
// flight (fetch/InFlightWindow.h) decides how many are alive, and lanes are
// added as it widens; a pause, a request rate or a Crawl-delay keeps it at
// five, since they space the requests out anyway.

#include "fetch/InFlightWindow.h"
#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "platform/Event.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pg {

class CFetchStages {
public:
    // lanes: the lanes that carry one request at a time (more are added
    // over HTTP/2); pageWorkers: the page workers.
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
    };
    enum class ENext { Fetch, Idle, Leave };

    void Lane();
    void PageWorker();
    // Under the job's lock: the count limit, room for one more fetch
    // (waited for) and the claim.
    ENext Claim(CTask& task);
    void Transfer(CTask& task);
    // What a transfer showed of the server (site: of the site's own, not
    // another host's): the window follows it once the site speaks HTTP/2.
    void Learn(bool site, const CPageDownloader::CTransferSigns& signs);
    // The fetch goes to a page worker, or is completed on the lane.
    void Hand(std::unique_ptr<CPageDownloader> fetch);
    void Complete(std::unique_ptr<CPageDownloader> fetch);
    // A fetch is over: its place is free, its links are in the list.
    void Release();
    // Under the job's lock: how many fetches may be alive now.
    int LimitLocked() const;
    // Under the job's lock: starts lanes until there are as many as
    // fetches may be alive (or a thread cannot start).
    void AddLanesLocked();
    // Under the job's lock: ends the stages once nothing can happen any
    // more.
    void CheckEndLocked();

    CDownloadJob& m_job;
    const int m_lanes;
    const int m_pageWorkers;
    // Under the job's lock: lanes may be added while others run.
    std::vector<std::thread> m_threads;
    // Under the job's lock.
    int m_alive = 0;            // fetches claimed and not yet complete
    int m_lanesStarted = 0;     // lanes started in all
    int m_lanesActive = 0;      // lanes not yet gone
    int m_waitingWorkers = 0;   // page workers waiting for a fetch
    bool m_multiplexed = false; // the site answered over HTTP/2
    CInFlightWindow m_window;
    bool m_over = false;     // a lane found nothing to claim and nothing alive
    bool m_finished = false; // m_ended is set
    std::deque<std::unique_ptr<CPageDownloader>> m_ready;
    // The hand-overs of every page wake one thread, not all: a lane waiting
    // for a row, a page worker waiting for a fetch. Both wait on the job's
    // lock.
    std::condition_variable m_rowFreed;
    std::condition_variable m_fetchReady;
    CEvent m_ended;
};

} // namespace pg
