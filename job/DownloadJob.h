#pragma once
// The shared state of one site download: the address list with a status byte
// per entry, the count of addresses handed to a fetch, the site's host, the
// settings snapshot of the current run and the lock that guards the list.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "job/Settings.h"
#include "job/SettingsRules.h"
#include "platform/Event.h"

namespace pg {

class CProgressSurface;

// Status bytes of the address list. The first four are also the digits of
// the resume file; an address whose fetch is under way is saved as 0.
constexpr unsigned char kUnclaimed = 0;
constexpr unsigned char kClaimed = 1;   // done: saved or skipped (or passed over)
constexpr unsigned char kFailed = 2;    // fetched again by a resume
constexpr unsigned char kCancelled = 3; // skipped by the user's choice
constexpr unsigned char kFetching = 4;  // claimed by a worker, not finished

// How one fetch ended, as the summary counts it.
enum class EFetchEnd { Saved, Skipped, Failed, Cancelled };

// Values a front end sets for one run instead of the stored settings, by
// the settings table's key; they are applied by ReadSettings and never
// stored.
struct CSnapshotOverrides {
    std::map<std::string, SettingValue, std::less<>> values;
    void Set(std::string_view key, SettingValue value) {
        values.insert_or_assign(std::string(key), std::move(value));
    }
    const SettingValue* Find(std::string_view key) const {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
};

class CDownloadJob {
public:
    CDownloadJob();
    ~CDownloadJob();
    CDownloadJob(const CDownloadJob&) = delete;
    CDownloadJob& operator=(const CDownloadJob&) = delete;

    // The front end the engine reports to; not owned.
    CProgressSurface* m_pOwner = nullptr;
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
    // The settings snapshot (ReadSettings, from the rows of job/Settings.h);
    // read-only while workers run.
    int m_nMaxCount = 0;
    int m_nRangeFrom = 0;
    int m_nRangeTo = 0;
    int m_bText = 0;
    int m_bImage = 0;
    int m_bOthers = 0;
    int m_bShowLink = 0;
    int m_bShowThread = 0;
    std::unique_ptr<std::mutex> m_pLock;
    int m_nFileSize = 0;
    std::string m_strFirstPage;
    int m_nLevel = 0;
    int m_bDiffRoot = 0;
    int m_bRequisites = 1;
    std::string m_strUserAgent;
    std::string m_strCookieFile;
    // Where the site's folder is made; "" for the current directory.
    std::string m_strOutputFolder;
    // The rules: include and exclude patterns, how many links from the
    // first page are followed (0: no limit), how many distinct queries one
    // path may have (0: no limit), and the megabytes after which no new
    // address is fetched (0: no limit).
    std::string m_strInclude;
    std::string m_strExclude;
    int m_nDepth = 0;
    int m_nQueryCap = 100;
    double m_dTotalMB = 0;
    // The typed address's scheme and port: the site's own, used for every
    // site-relative address. Set with m_strHost.
    std::string m_strScheme = "http";
    int m_nPort = 80;
    // Set when an address joins the list, so that idle workers need not
    // wait out their pause; reset by a worker that found nothing to claim.
    CEvent m_workAvailable;
    // Applied over the stored settings by every ReadSettings.
    CSnapshotOverrides m_overrides;

    // The end of one fetch: its status byte and the run's counts. Takes the
    // lock itself.
    void FinishFetch(std::size_t index, EFetchEnd end, std::int64_t bytes);
    // The first failure to write the copy: the run stops, and ends in error
    // with this text ("Cannot write NAME: REASON"). Thread-safe.
    void ReportWriteError(const std::string& name, int error);
    std::string WriteError() const;
    // After Run returned 0: 0 every address saved or skipped, 3 stopped
    // with addresses left, 4 finished with failed fetches.
    int Outcome() const { return m_nOutcome; }
    // Changes whenever an address joins the list or a fetch ends: a
    // checkpoint is needed only when it has changed. Takes the lock.
    std::uint64_t ListGeneration() const;
    // The site a resume file belongs to: "scheme://host:port/".
    std::string SiteRecord() const;

    // Folders of the site folder known to exist as real folders (made or
    // walked without following a link), so that each is walked once a run.
    // Relative to the current directory; emptied when a run enters its
    // site folder.
    bool IsKnownFolder(std::string_view folder) const;
    void AddKnownFolder(std::string_view folder);
    void ForgetFolders();

    // Reads the settings snapshot from the profile.
    void ReadSettings();
    // Tells the owner that box 1002 (titles) or any other id (the log) is to
    // show its whole text scrolled to the end. Returns 0.
    int RefreshBox(int id);

    // The whole download of the typed address (job/DownloadRun.cpp).
    // Returns 0 when the run went through, 1 without an address, 2 when the
    // address could not be split.
    int Run(const char* address);
    // Starts the five workers and returns 1 once all of them are done.
    int RunWorkers();
    // "project.cfg" in the current directory, written whole under another
    // name and renamed over the old one; -1 when it cannot be written.
    // Takes the lock while it copies the list, so it may run beside the
    // workers.
    int SaveProject();
    // Reads an open project file into the (emptied) list; returns 0. site
    // receives the site the file records ("" for a file that records none).
    int LoadProject(std::FILE* file, std::string* site = nullptr);

    // List operations; the caller holds *m_pLock whenever workers may run.
    // Appends address with status 0 unless an entry equals it without regard
    // to letter case (ASCII letters). Returns the new index, or -1 when it
    // was known. part 1 marks the entry as a page part, also when it was
    // known already.
    int AdmitAddress(std::string_view address, int part = 0);
    // The same with foldedHash = FoldedHash(address), computed before the
    // lock is taken so that the lock covers only the look-up.
    int AdmitAddress(std::string_view address, int part, std::size_t foldedHash);
    // The hash of address with its ASCII letters in lower case; needs no lock.
    static std::size_t FoldedHash(std::string_view address);
    // The same for an address found on a page of depth - 1, under the
    // rules. An address the rules refuse is listed as done and counted as
    // skipped (so that it is refused once), and refused names why; it is
    // nullptr otherwise. Returns the new index (also of a refused address),
    // or -1 when it was known. A known address refused for its depth is
    // taken after all when found again nearer the first page or as a page
    // part.
    int AdmitFound(std::string_view address, int part, std::size_t foldedHash, unsigned depth,
                   const char*& refused);
    // The depth of the entry equal to address (0 when none is).
    unsigned DepthOf(std::string_view address) const;
    // Turns the rule settings of the snapshot into the forms admission
    // uses; before the list is filled.
    void PrepareRules();
    // Whether the total size limit has been reached.
    bool TotalSizeReached() const;
    // Appends without the duplicate search (the first entry, a loaded file).
    void AppendEntry(std::string address, unsigned char status, int part = 0,
                     unsigned depth = 0);
    // Whether entry index is a page part; takes the lock itself.
    bool IsPart(std::size_t index) const;
    // Empties the list and the status bytes.
    void ClearList();
    // Claims the lowest unclaimed index under the range rule and returns it,
    // -1 when nothing is left, -2 when the first unclaimed index lies beyond
    // the range's end (it is marked claimed).
    int ClaimNext();
    // Gives an index back (status 0), for a fetch cut short by the stop.
    void Unclaim(std::size_t index);

private:
    // Appends the run's summary line to the log and sets the outcome.
    void Summarize(bool stopped, const std::string& folder, long long seconds);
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
    std::vector<std::string> m_include, m_exclude;
    CQueryCounter m_queries;
    // Appends a new entry (not known yet) and indexes it.
    std::size_t AppendNew(std::string_view address, unsigned char status, int part,
                          unsigned depth, std::uint32_t hash);
    // The entry equal to address without regard to case, or -1.
    int FindEntry(std::string_view address, std::uint32_t hash) const;
    // Indexes entry (an entry not known yet) under hash.
    void IndexEntry(std::uint32_t hash, std::size_t entry);
    // What the fetches of the current run came to (under m_pLock).
    int m_nSaved = 0, m_nFailed = 0, m_nSkipped = 0, m_nCancelled = 0;
    std::int64_t m_nBytesSaved = 0;
    int m_nOutcome = 0;
    std::uint64_t m_nGeneration = 0;
    mutable std::mutex m_errorLock;
    std::string m_strWriteError;
    mutable std::mutex m_folderLock;
    std::unordered_set<std::string> m_knownFolders;
    // Every status byte below this position is non-zero.
    std::size_t m_nFirstUnclaimed = 0;
};

// Reads one line of a project file into line (without its line feed).
// Returns 2 when it stopped at a line feed, 1 at the end of the file.
int ReadLine(std::FILE* file, std::string& line);

} // namespace pg
