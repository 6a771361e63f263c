#pragma once
// The front door of the engine: the front ends start, stop and cancel runs
// through a CCrawl, and hear of them through the observer they give it. One
// crawl runs one site download at a time, on its own thread (Start) or on
// the caller's (Run); its stop and its cancels belong to it, so that two
// crawls in one process never stop or cancel each other.

#include "job/DownloadJob.h"
#include "job/RunObserver.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace pg {

class CCrawl {
public:
    CCrawl() = default;
    // Stops a run still under way and waits for its thread.
    ~CCrawl();
    CCrawl(const CCrawl&) = delete;
    CCrawl& operator=(const CCrawl&) = delete;

    // The front end the runs report to (not owned; null: none). Not while a
    // run is under way.
    void SetObserver(IRunObserver* observer) { m_job.SetObserver(observer); }
    // Values the next runs take instead of the stored settings.
    void SetOverrides(CSnapshotOverrides overrides) { m_job.SetOverrides(std::move(overrides)); }
    // The limits of the transfers of the runs that follow.
    void SetHttpTimeouts(const CHttpTimeouts& timeouts) { m_job.SetHttpTimeouts(timeouts); }

    // Starts a run of address on a thread of its own; waits first for the
    // thread of the last one (see Over). told, when given, is called on the
    // run's thread with the run's result once the run has returned, before
    // the crawl counts as over (and, after a run that ended early, before it
    // is stopped): a front end says there how the run ended. ended, when
    // given, is the thread's last act, once Over() holds.
    void Start(std::string address, std::function<void(ERunResult)> told = {},
               std::function<void()> ended = {});
    // A run of address on the calling thread; returns its result.
    // underway, when given, is called first, once a Stop stops the run (a
    // front end starts listening for its stop there).
    ERunResult Run(const std::string& address, const std::function<void()>& underway = {});

    // Stops the run under way: its workers finish their chunk and its resume
    // file is saved. Nothing while no run is under way. Thread-safe.
    void Stop() { m_job.Stop(); }
    // Cancels the fetch a worker row shows; the row goes on with the next
    // address. Thread-safe.
    void Cancel(int row) { m_job.Cancel(row); }
    // A run has started and has been neither stopped nor finished: another
    // Start now would be refused by the front end. Thread-safe.
    bool Underway() const { return !m_job.StopEvent().Test(); }
    // A run's thread has been started and not yet waited for. For the
    // thread that calls Start and Wait.
    bool Busy() const { return m_thread.joinable(); }
    // The last run's thread has done all it does (ended included): Wait
    // returns at once. Thread-safe.
    bool Over() const { return m_over.load(); }
    // Waits until the last run's thread has ended.
    void Wait();

    // The last run's result (kRunOk until a run has ended).
    ERunResult Result() const { return m_result.load(); }
    // After a run that gave kRunOk: kRunOk, kRunStopped or kRunFailedFetches.
    ERunResult Outcome() const { return m_job.Outcome(); }
    // Why the last run gave something other than kRunOk, as one line
    // without its line end; see CDownloadJob::RunError.
    std::string RunError() const { return m_job.RunError(); }
    // The first failure to write the copy ("Cannot write NAME: REASON").
    std::string WriteError() const { return m_job.WriteError(); }
    // How the start page failed, when it did.
    std::string StartPageFailure() const { return m_job.StartPageFailure(); }

private:
    // The run itself, on whichever thread: armed before, stopped after.
    ERunResult RunOnce(const std::string& address, const std::function<void(ERunResult)>& told);
    CDownloadJob m_job;
    std::thread m_thread;
    std::atomic<bool> m_over{true};
    std::atomic<ERunResult> m_result{kRunOk};
};

} // namespace pg
