#pragma once
// The shared state of one site download: the address list with a status byte
// per entry, the count of addresses handed to a fetch, the site's host, the
// settings snapshot of the current run and the lock that guards the list.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "job/AnswerCache.h"
#include "job/HeldMemory.h"
#include "job/RunEvents.h"
#include "job/RunLog.h"
#include "job/RunObserver.h"
#include "job/Settings.h"
#include "job/WorkerRows.h"
#include "platform/Event.h"
#include "platform/Http.h"
#include "site/SettingsRules.h"

namespace pg {

class CBrowser;
class CEvent;
class CPacing;
class CRobotsCache;
class CRobotsRules;

// Status bytes of the address list. The first four are also the digits of
// the resume file; an address whose fetch is under way is saved as 0.
constexpr unsigned char kUnclaimed = 0;
constexpr unsigned char kDone = 1;       // saved or skipped (or passed over)
constexpr unsigned char kFailed = 2;     // fetched again by a resume
constexpr unsigned char kCancelled = 3;  // skipped by the user's choice
constexpr unsigned char kInProgress = 4; // claimed by a worker, its fetch not finished

// What a run comes to: Run's result, and Outcome's once Run gave kRunOk.
// The console exits with these numbers, so they never change; an unscoped
// enum, so that they pass as the exit status as they are.
enum ERunResult : int {
    kRunOk = 0, // went through: every address saved or skipped
    // No address, an unreadable cookies file, an output or site folder that
    // cannot be made or entered, a project.cfg that cannot be taken, a user
    // agent with a control byte, another site's copy, or a write failed.
    kRunError = 1,
    kRunRefused = 2,       // no usable site in the address, or another run holds the copy
    kRunStopped = 3,       // stopped with addresses left, or the question dismissed
    kRunFailedFetches = 4, // finished, but some fetches (or the start page) failed
};

// The longest ETag or Last-Modified kept for an address.
constexpr std::size_t kMaxValidator = 512;

// What ClaimNext found: an entry taken for a worker (index), nothing left
// to claim, or the first unclaimed entry past the range (no more claims).
struct CClaim {
    enum class EResult { Taken, NoneLeft, BeyondRange };
    EResult result = EResult::NoneLeft;
    std::size_t index = 0;
};
// AdmitAddress's result when it added no entry.
constexpr int kAddressNotAdded = -1;
enum class ESaveResult { Ok, Failed };
// What reading a project file came to; after anything but Ok the list is
// empty.
enum class ELoadResult {
    Ok,
    Stopped,    // the stop came first
    NotProject, // a line no resume file holds
    TooLarge,   // the list does not fit in memory
};
// The largest project.cfg a run reads.
constexpr std::int64_t kMaxProjectFile = std::int64_t(1) << 30;
// The file a run holds locked in its site folder, removed when it ends.
constexpr const char* kLockFileName = "pagegatherer.lock";

class CDownloadJob {
public:
    CDownloadJob();
    ~CDownloadJob();
    CDownloadJob(const CDownloadJob&) = delete;
    CDownloadJob& operator=(const CDownloadJob&) = delete;

    // For the crawl (run/Crawl.h), and for tests and benchmarks that prepare
    // a job by hand rather than through Run.
    // The front end the run reports to (not owned; null: none). Not while
    // a run is under way.
    void SetObserver(IRunObserver* observer) {
        m_pObserver = observer;
        m_rows.SetObserver(observer);
    }
    // The worker rows, which tell the observer of each change.
    CWorkerRows& Rows() { return m_rows; }
    // What the run's fetches hold pages in, under one budget.
    CHeldMemory& HeldMemory() { return m_heldMemory; }
    // The browser that runs page scripts, null when pages are not run; and
    // what it was answered, for the pages run after.
    CBrowser* Browser() const { return m_browser.get(); }
    CAnswerCache& BrowserAnswers() { return m_browserAnswers; }
    // The fetch stages count the requests in flight, for the totals.
    void AddInFlight(int change) { m_nInFlight.fetch_add(change, std::memory_order_relaxed); }
    // A value the next runs take instead of the stored setting; or all of
    // them at once, replacing those set before.
    void SetOverride(ESetting id, SettingValue value) { m_overrides.Set(id, std::move(value)); }
    void SetOverrides(CSnapshotOverrides overrides) { m_overrides = std::move(overrides); }
    // The site whose addresses the list holds, as Run sets it from the typed
    // address: links to it are the site's own.
    void SetSite(std::string scheme, std::string host, int port) {
        m_strScheme = std::move(scheme);
        m_strHost = std::move(host);
        m_nPort = port;
    }
    // How many addresses are handed to fetches: what the resume file
    // records on its second line. Under the lock whenever workers may run.
    int Count() const { return m_nCount; }
    void SetCount(int count) { m_nCount = count; }
    // The list as it stands: the addresses, their status bytes and their
    // flag bytes (a page part, refused for its depth, checked by an update),
    // one each an entry. Under the lock whenever workers may run.
    const std::vector<std::string>& Addresses() const { return m_arrAddresses; }
    const std::vector<unsigned char>& Statuses() const { return m_arrStatus; }
    const std::vector<unsigned char>& PartFlags() const { return m_arrPart; }
    // The lock that guards the list while workers run.
    std::mutex& ListLock() const { return *m_pLock; }
    // The local name the first page (entry 0) is saved under, once its
    // fetch has read it; "" before.
    const std::string& FirstPage() const { return m_strFirstPage; }

    // The site the list's addresses belong to (see SetSite).
    const std::string& SiteScheme() const { return m_strScheme; }
    const std::string& SiteHost() const { return m_strHost; }
    int SitePort() const { return m_nPort; }
    // Set when an address joins the list or a fetch ends, so that an idle
    // lane need not wait out its pause.
    CEvent& WorkAvailable() { return m_workAvailable; }
    // The run's pace; made by Run for each run.
    CPacing& Pacing() { return *m_pPacing; }
    // This run brings a finished copy up to date.
    bool IsUpdate() const { return m_bUpdate; }
    void SetFirstPage(std::string localName) { m_strFirstPage = std::move(localName); }

    // The rules of every host this run has asked for its robots.txt.
    CRobotsCache& RobotsCache() { return *m_pRobots; }
    // The site's own robots.txt rules when this run obeys and knows them
    // already; null otherwise. Taken once for each page written, so that
    // its links pay no lock and no lookup.
    std::shared_ptr<const CRobotsRules> SiteRobots() const;

    // Validators of entry index: the ETag and Last-Modified its last saved
    // answer carried. Take the lock.
    void SetValidators(std::size_t index, std::string_view etag, std::string_view lastModified);
    bool Validators(std::size_t index, std::string& etag, std::string& lastModified);
    // Whether entry index was saved by an earlier run and is asked for
    // again by this update; under the lock.
    bool IsRecheck(std::size_t index) const {
        return index < m_arrRecheck.size() && m_arrRecheck[index];
    }
    // The size of entry index's file when it was saved (the bytes on disk,
    // links rewritten); -1 when none is recorded: not saved, or saved by an
    // earlier version, which recorded none. Under the lock.
    std::int64_t SavedSize(std::size_t index) const {
        return index < m_arrFileSize.size() ? m_arrFileSize[index] : -1;
    }

    // The end of one fetch: its status byte and the run's counts. Takes the
    // lock itself. A stopped fetch is given back instead (Unclaim), and
    // changes nothing here. fileSize: the size of the file the entry now
    // has in the copy, kept for the next update's check; below 0 leaves
    // what was recorded. repaired: an update found the entry's file missing
    // or cut and fetched it whole again.
    void FinishFetch(std::size_t index, EFetchOutcome end, std::int64_t bytes,
                     std::int64_t fileSize = -1, bool repaired = false);
    // Hands the report of a finished fetch to the observer, its file made
    // absolute (a name relative to the site folder is given); notes how the
    // start page failed.
    void ReportFetch(CFetchReport report);
    // The counts of the run so far (phase Idle; no rates). Takes no lock:
    // the counters are atomic, so that reading them costs the workers
    // nothing.
    CRunTotals CountTotals() const;
    // The address of request (site-relative) on the job's site:
    // "scheme://host[:port]/request", the port only when not the scheme's own.
    std::string AbsoluteAddress(std::string_view request) const;
    // The first failure to write the copy: the run stops, and ends in error
    // with this text ("Cannot write NAME: REASON"). Thread-safe.
    void ReportWriteError(const std::string& name, int error);
    std::string WriteError() const;
    // Why Run returned something other than kRunOk, as one line without its
    // line end ("no address was given", "cannot make the output folder
    // /x: Permission denied"...); "" after kRunOk. The front ends show it
    // after "Meet some error, sotpped.".
    std::string RunError() const;
    // After Run: how the start page (entry 0) failed, when it did ("the
    // start page answered 404 Not Found", "the start page failed:
    // connection refused"); "" when it was saved or never fetched. A run
    // whose start page failed has the outcome kRunFailedFetches and names
    // it in its summary.
    std::string StartPageFailure() const;
    // After Run returned kRunOk: kRunOk, kRunStopped or kRunFailedFetches.
    ERunResult Outcome() const { return m_outcome; }
    // Changes whenever an address joins the list or a fetch ends: a
    // checkpoint is needed only when it has changed. Takes the lock.
    std::uint64_t ListGeneration() const;
    // The site a resume file belongs to: "scheme://host:port/".
    std::string SiteRecord() const;

    // Folders of the site folder known to exist as real folders (made or
    // walked without following a link), so that each is walked once a run.
    // Relative to the site folder; emptied when a run opens its
    // site folder.
    bool IsKnownFolder(std::string_view folder) const;
    void AddKnownFolder(std::string_view folder);
    void ForgetFolders();

    // The settings of the current run; read-only while workers run.
    const CCrawlSettings& Settings() const { return m_settings; }
    // Reads the run's settings from the profile and m_overrides.
    void ReadSettings();
    // Takes settings as the run's without reading the profile, for work
    // done outside Run (tests, benchmarks); never while workers run.
    void UseSettings(const CCrawlSettings& settings) { m_settings = settings; }
    // A log line of the run (or several, split at '\n'), without a line end:
    // into the log file while the run has one open, then to the observer.
    void Log(std::string_view text);
    // An error of the whole run, not of one fetch, in the log: the front
    // ends also show it on its own (RunErrorLine).
    void LogError(std::string_view text);
    // A page's title for the titles box, without a line end.
    void LogTitle(std::string_view title);
    // The run's log file (kLogFileName in the site folder, which its
    // messages call shownPath): from OpenRunLog to CloseRunLog every log
    // line also goes to the file, after header. A file that cannot be
    // opened or written is noted in the log, and the run goes on without it.
    void OpenRunLog(const std::string& shownPath, std::string_view header);
    void FlushRunLog();
    void CloseRunLog();
    // Set when the run is to stop.
    const CEvent& StopEvent() const { return m_events.stop; }
    // What the crawl does to a run for its front end: clear the stop before
    // it starts one (before its thread starts, so that a "Stop" pressed
    // meanwhile is not lost), stop the run under way (nothing while none is: the next Arm
    // clears it), and cancel the fetch a row shows. Thread-safe.
    void Arm() { m_events.stop.Reset(); }
    void Stop() { m_events.stop.Set(); }
    void Cancel(int row);
    // The run's own events, for its workers (run/WorkerPool.cpp).
    CRunEvents& Events() { return m_events; }
    // The run's site folder, which every file of the copy is made relative
    // to (openat and friends): AT_FDCWD, the current directory, while no run
    // has opened one.
    int SiteFolderFd() const { return m_siteFolderFd; }
    // The HTTP client of the run under way (its user agent, cookies and
    // limits), made before its workers start; null before the first run,
    // which leaves a fetch to the default client.
    std::shared_ptr<const CHttpClient> HttpClient() const { return m_httpClient; }
    // The limits of the transfers of the runs that follow.
    void SetHttpTimeouts(const CHttpTimeouts& timeouts) { m_httpTimeouts = timeouts; }
    // How many transfer lanes and page workers the runs that follow have
    // (run/WorkerPool.h); five each unless told. At least one lane; no page
    // worker leaves the page work to the lanes.
    void SetFetchStages(int lanes, int pageWorkers) {
        m_transferLanes = std::max(1, lanes);
        m_pageWorkers = std::max(0, pageWorkers);
    }

    // The whole download of the typed address (run/DownloadRun.cpp).
    // Returns kRunOk when the run went through (then see Outcome), else
    // kRunError, kRunRefused or kRunStopped with RunError saying why.
    ERunResult Run(const char* address);
    // "project.cfg" in the site folder, written whole under another name
    // and renamed over the old one; Failed when it cannot be written.
    // Takes the lock while it copies the list, so it may run beside the
    // workers.
    ESaveResult SaveProject();
    // Reads an open project file into the (emptied) list; returns Ok, or
    // NotProject for a file that is no resume file, TooLarge for a list that
    // does not fit in memory, or Stopped when the stop came (it is looked at
    // every few thousand lines). site
    // receives the site the file records ("" for a file that records none).
    ELoadResult LoadProject(std::FILE* file, std::string* site = nullptr);
    // How many entries the last LoadProject read: those an earlier run
    // may have been writing when it was killed.
    std::size_t LoadedEntries() const { return m_nLoadedEntries; }

    // List operations; the caller holds *m_pLock whenever workers may run.
    // Appends address with status 0 unless an entry equals it without regard
    // to letter case (ASCII letters). Returns the new index, or
    // kAddressNotAdded when it was known (or the list is full). part 1
    // marks the entry as a page part, also when it was known already.
    int AdmitAddress(std::string_view address, int part = 0);
    // The hash of address with its ASCII letters in lower case; needs no lock.
    static std::size_t FoldedHash(std::string_view address);
    // As AdmitAddress, with foldedHash = FoldedHash(address) computed before
    // the lock is taken, for an address found on a page of depth - 1, under
    // the rules. An address the rules refuse is listed as done and counted as
    // skipped (so that it is refused once), and refused names why; it is
    // nullptr otherwise. Returns the new index (also of a refused address),
    // or kAddressNotAdded when it was known. A known address refused for its depth is
    // taken after all when found again nearer the first page or as a page
    // part.
    int AdmitFound(std::string_view address, int part, std::size_t foldedHash, unsigned depth,
                   const char*& refused);
    // The depth of the entry equal to address (0 when none is).
    unsigned DepthOf(std::string_view address) const;
    // Turns the rule settings of the run into the forms admission
    // uses; before the list is filled.
    void PrepareRules();
    // Whether the total size limit has been reached.
    bool TotalSizeReached() const;
    // Appends without the duplicate search (the first entry, a loaded file).
    void AppendEntry(std::string address, unsigned char status, int part = 0, unsigned depth = 0);
    // Whether entry index is a page part; takes the lock itself.
    bool IsPart(std::size_t index) const;
    // The same, for a caller that holds the lock.
    bool IsPartLocked(std::size_t index) const {
        return index < m_arrPart.size() && (m_arrPart[index] & kPartBit) != 0;
    }
    // Empties the list and the status bytes.
    void ClearList();
    // Claims the lowest unclaimed index under the range rule (Taken, the
    // entry marked kInProgress); NoneLeft when nothing is left, BeyondRange
    // when the first unclaimed index lies beyond the range's end (it is
    // marked done) or the total size limit has been reached.
    CClaim ClaimNext();
    // Gives an index back (status 0), for a fetch cut short by the stop.
    void Unclaim(std::size_t index);
    // What ClaimEntry found for an address; under the lock.
    enum class EEntryClaim {
        Taken,   // unclaimed, now claimed (index set, counted as ClaimNext's are)
        Busy,    // a fetch of it is under way (index set)
        Over,    // fetched, failed or skipped already (index set)
        Unknown, // not in the list
        Refused, // outside the range, or the count or size limit reached
    };
    // Claims the entry of one address out of turn, under the rules
    // ClaimNext follows, for a fetch that is needed now: a page part that a
    // page's script asks for while the page is run.
    EEntryClaim ClaimEntry(std::string_view address, std::size_t& index);

    // The origin "scheme://host:port" of a request, the key of robots.txt.
    static std::string Origin(const std::string& scheme, const std::string& server, int port);

private:
    // Guarded by m_pLock whenever workers may run.
    std::vector<std::string> m_arrAddresses;
    std::vector<unsigned char> m_arrStatus;
    // 1 for an entry that some saved page needs to show (a stylesheet, an
    // image, a script...): fetched whatever "image" and "others" say while
    // page parts are on.
    std::vector<unsigned char> m_arrPart;
    // How many links from the first page each entry was found at (0 for
    // the first page), saturated; kept in the resume file when not 0.
    std::vector<std::uint16_t> m_arrDepth;
    std::string m_strHost;
    int m_nCount = 0;
    std::unique_ptr<std::mutex> m_pLock;
    std::string m_strFirstPage;
    // The typed address's scheme and port: the site's own, used for every
    // site-relative address. Set with m_strHost.
    std::string m_strScheme = "http";
    int m_nPort = 80;
    // Set when an address joins the list, so that idle workers need not
    // wait out their pause; reset by a worker that found nothing to claim.
    CEvent m_workAvailable;
    // Applied over the stored settings by every ReadSettings.
    CSnapshotOverrides m_overrides;
    // The run's pace; set up by Run for each run.
    std::unique_ptr<CPacing> m_pPacing;
    // This run brings a finished copy up to date: entries saved by an
    // earlier run are asked for again, conditionally.
    bool m_bUpdate = false;
    std::size_t m_nLoadedEntries = 0;

    IRunObserver* m_pObserver = nullptr;
    CWorkerRows m_rows;
    CHeldMemory m_heldMemory;
    std::unique_ptr<CBrowser> m_browser;
    CAnswerCache m_browserAnswers;
    // The log file, and the order of the log: each line goes to the file
    // and to the observer in one hold of m_logGuard, so that both have the
    // lines in the same order.
    std::mutex m_logGuard;
    CRunLog m_runLog;
    // Writes text into the log file and hands it to tell under m_logGuard;
    // then logs a failure of the file as an error.
    template <class Tell> void ToLog(std::string_view text, Tell tell);
    // Does act to the log file under m_logGuard; then logs the failure it
    // returns, if any.
    template <class Act> void OnRunLog(Act act);
    CRunEvents m_events;
    int m_transferLanes = kWorkerCount;
    int m_pageWorkers = kWorkerCount;
    CCrawlSettings m_settings;
    std::unique_ptr<CRobotsCache> m_pRobots;
    // Marks every entry saved by an earlier run for an update, but those an
    // interrupted update checked already; under the lock.
    void MarkForUpdate();
    // One flag per entry of the list while an update runs.
    std::vector<bool> m_arrRecheck;
    // The update under way went on from the marks of an earlier one.
    bool m_bMarksLoaded = false;
    // SavedSize of each entry.
    std::vector<std::int64_t> m_arrFileSize;
    // Whether the resume file still needs the marks of the update under way:
    // false once it has checked every entry it was to check, without a
    // failure. Under the lock.
    bool UpdateUnfinished() const;
    // Validators, kept apart from the list so that an address without any
    // costs nothing: (entry, offset of "ETag\nLast-Modified\n" in the pool),
    // sorted by entry, one pair an entry.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_validators;
    std::string m_validatorPool;
    // The pair that begins at offset from of the pool.
    bool PooledValidators(std::size_t from, std::string_view& etag,
                          std::string_view& lastModified) const;
    // The resume file's text for the list (under the lock), and the status
    // digit and letters of entry i in it; marks: the update's 'c' marks
    // are kept.
    std::string ProjectText() const;
    void AppendStatusLetters(std::string& text, std::size_t i, bool marks) const;
    // The phases of Run, in their order (run/DownloadRun.cpp), and what
    // they hand on to each other. A phase that ends the run returns its
    // result, RunError saying why; nullopt lets the run go on.
    struct CRunState;
    // Clears the last run's errors, rows and totals.
    void BeginRun();
    // The settings, the typed address, the history, the cookies file and
    // the HTTP client.
    std::optional<ERunResult> TakeAddress(CRunState& run);
    // The output folder, the site folder and its descriptor, the copy's lock.
    std::optional<ERunResult> OpenSiteFolder(CRunState& run);
    std::optional<ERunResult> LockCopy(CRunState& run);
    // An empty list and counts, the site folder's name, robots.txt and pace.
    void ResetForRun(const CRunState& run);
    // project.cfg checked, the resume question asked, and the list loaded
    // (marked for an update) or the old copy declined.
    std::optional<ERunResult> ChooseStart(CRunState& run);
    std::optional<ERunResult> Resume(CRunState& run, std::FILE* project, EResumeAnswer answer);
    std::optional<ERunResult> DeclineResume(CRunState& run, std::FILE* project);
    // Leftovers removed, the log file opened, the old copy trashed or the
    // first entry listed, the first resume file written.
    void PrepareCopy(CRunState& run);
    // The fetch stages (run/WorkerPool.h), with the totals and the
    // checkpoints beside them, until all have ended.
    void Crawl(CRunState& run);
    // The last resume file, the summary, the lock let go, the view question.
    ERunResult FinishRun(CRunState& run);
    void OfferView(const CRunState& run);
    // Ends the run with result, reason its RunError; Fail logs the reason
    // too.
    ERunResult EndWith(ERunResult result, const std::string& reason);
    ERunResult Fail(ERunResult result, const std::string& reason);
    ERunResult NotAResumeFile(const CRunState& run);
    ERunResult StoppedReading();
    // Appends the run's summary line to the log and sets the outcome.
    // Returns the line without its line end.
    std::string Summarize(bool stopped, const std::string& folder, long long seconds);
    // Hands the observer the totals from the counters.
    void PublishTotals(CTotalsMeter& meter, ERunPhase phase, double seconds,
                       const std::string& summary = std::string());
    // Held by Run from its first step to its last: a new run on this job
    // waits until the previous one has wound down.
    std::mutex m_runGuard;
    // The duplicate test's index: open addressing with linear probing over
    // slots that hold 32 bits of an entry's folded hash and its number + 1
    // (0: a free slot). The address itself stays in m_arrAddresses only; a
    // hash match is confirmed against the entry there. 8 bytes a slot, at
    // most 3/4 of them used.
    struct CIndexSlot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;
    };
    std::vector<CIndexSlot> m_index;
    std::size_t m_nIndexed = 0;
    // Bits of m_arrPart beside the page-part bit: refused for its depth.
    static constexpr unsigned char kPartBit = 1;
    static constexpr unsigned char kTooDeepBit = 2;
    // Checked by the update under way (or by an interrupted one that a
    // later update goes on with): 'c' in the resume file.
    static constexpr unsigned char kCheckedBit = 4;
    std::vector<std::string> m_include, m_exclude;
    CQueryCounter m_queries;
    // Appends an entry to the list's vectors, unindexed; returns its index.
    std::size_t Append(std::string address, unsigned char status, int part, unsigned depth);
    // Appends a new entry (not known yet) and indexes it.
    std::size_t AppendNew(std::string_view address, unsigned char status, int part, unsigned depth,
                          std::uint32_t hash);
    // The entry equal to address without regard to case, or -1.
    int FindEntry(std::string_view address, std::uint32_t hash) const;
    // Indexes entry (an entry not known yet) under hash.
    void IndexEntry(std::uint32_t hash, std::size_t entry);
    // What the fetches of the current run came to. Changed under m_pLock;
    // atomic so that the totals can be read without it.
    std::atomic<int> m_nSaved{0}, m_nFailed{0}, m_nSkipped{0}, m_nCancelled{0};
    std::atomic<std::int64_t> m_nBytesSaved{0};
    // Entries with status kUnclaimed.
    std::atomic<std::int64_t> m_nQueued{0};
    // Requests sent and not yet answered in full, as the fetch stages count
    // them.
    std::atomic<int> m_nInFlight{0};
    // The site folder of the current run, absolute.
    std::string m_strSiteFolder;
    int m_siteFolderFd = AT_FDCWD;
    std::shared_ptr<const CHttpClient> m_httpClient;
    CHttpTimeouts m_httpTimeouts;
    // What an update's fetches came to. Changed under m_pLock; atomic, as
    // the counts above, so that the totals show them live.
    std::atomic<int> m_nChecked{0}, m_nUnchanged{0}, m_nUpdated{0}, m_nNew{0}, m_nGone{0},
        m_nRepaired{0};
    ERunResult m_outcome = kRunOk;
    std::uint64_t m_nGeneration = 0;
    mutable std::mutex m_errorLock;
    std::string m_strWriteError;
    // Under m_errorLock.
    std::string m_strRunError;
    std::string m_strStartPageFailure;
    mutable std::mutex m_folderLock;
    std::unordered_set<std::string> m_knownFolders;
    // Every status byte below this position is non-zero.
    std::size_t m_nFirstUnclaimed = 0;
};

// A reason (RunError, WriteError) as a sentence to show on its own: its
// first letter in capitals and a full stop at its end.
std::string AsSentence(std::string_view reason);

// Opens "project.cfg" of the folder (a descriptor; AT_FDCWD for the current
// directory) for reading, never through a symbolic link and only when it is a regular file of at
// most kMaxProjectFile bytes. nullptr with why "" when there is none; nullptr with why set
// ("project.cfg is not a regular file") when it cannot be taken.
std::FILE* OpenProjectFile(int folder, std::string& why);
// Whether an open project file is a resume file, looking at its first
// entries lines only (a few tell a resume file from another file that
// happens to begin with a number): Ok, NotProject, or Stopped when the stop
// came. site receives the site it records ("" for none). The
// file is left at its start.
// stop: looked at every few thousand lines (null: none).
ELoadResult CheckProjectFile(std::FILE* file, std::string& site, std::size_t entries,
                             const CEvent* stop = nullptr);
// The entry lines the check before the resume question looks at.
constexpr std::size_t kProbedEntries = 8;

} // namespace pg
