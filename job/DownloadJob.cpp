#include "job/DownloadJob.h"
#include "platform/Browser.h"

#include "job/Pacing.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "site/LinkLimits.h"
#include "site/Robots.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace pg {
namespace {

// Slots of the index: a power of two, so that a hash picks one with a mask.
constexpr std::size_t kFirstIndexSize = 64;
// Entry numbers are ints.
constexpr std::size_t kMaxEntries = INT_MAX;

// The list's vectors grow by half instead of doubling: a large site's list
// then holds at most a third more room than it uses.
template <class Vector> void MakeRoom(Vector& v) {
    if (v.size() == v.capacity())
        v.reserve(v.size() + v.size() / 2 + 16);
}

} // namespace

CDownloadJob::CDownloadJob()
    : m_pLock(std::make_unique<std::mutex>()), m_pPacing(std::make_unique<CPacing>(m_events.stop)),
      m_pRobots(std::make_unique<CRobotsCache>()) {}

CDownloadJob::~CDownloadJob() = default;

void CDownloadJob::ReadSettings() {
    m_settings = ReadCrawlSettings(m_overrides);
}

template <class Tell> void CDownloadJob::ToLog(std::string_view text, Tell tell) {
    std::string failure;
    {
        std::lock_guard lock(m_logGuard);
        failure = m_runLog.Write(text);
        if (m_pObserver)
            tell(*m_pObserver);
    }
    // The file is closed now: the error goes to the observer alone.
    if (!failure.empty())
        LogError(failure);
}

void CDownloadJob::Log(std::string_view text) {
    ToLog(text, [text](IRunObserver& observer) { observer.LogLine(text); });
}

void CDownloadJob::LogError(std::string_view text) {
    ToLog(text, [text](IRunObserver& observer) { observer.RunErrorLine(text); });
}

void CDownloadJob::LogTitle(std::string_view title) {
    if (m_pObserver)
        m_pObserver->TitleLine(title);
}

template <class Act> void CDownloadJob::OnRunLog(Act act) {
    std::string failure;
    {
        std::lock_guard lock(m_logGuard);
        failure = act(m_runLog);
    }
    if (!failure.empty())
        LogError(failure);
}

void CDownloadJob::OpenRunLog(const std::string& shownPath, std::string_view header) {
    OnRunLog(
        [&](CRunLog& log) { return log.Open(m_siteFolderFd, kLogFileName, shownPath, header); });
}

void CDownloadJob::FlushRunLog() {
    OnRunLog([](CRunLog& log) { return log.Flush(); });
}

void CDownloadJob::CloseRunLog() {
    OnRunLog([](CRunLog& log) { return log.Close(); });
}

void CDownloadJob::Cancel(int row) {
    m_rows.CancelShown(row);
}

std::size_t CDownloadJob::FoldedHash(std::string_view address) {
    // FNV-1a over the folded bytes, then a final mix so that the low bits,
    // which pick the slot, depend on every byte.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : address) {
        h ^= AsciiLower(static_cast<unsigned char>(c));
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

int CDownloadJob::FindEntry(std::string_view address, std::uint32_t hash) const {
    if (m_index.empty())
        return -1;
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const CIndexSlot& s = m_index[i];
        if (s.entry == 0)
            return -1;
        const std::size_t entry = s.entry - 1;
        if (s.hash == hash && entry < m_arrAddresses.size() &&
            EqualsNoCase(m_arrAddresses[entry], address))
            return static_cast<int>(entry);
    }
}

void CDownloadJob::IndexEntry(std::uint32_t hash, std::size_t entry) {
    // Grown before it is 3/4 full; the slots keep their hashes, so growing
    // never touches the addresses.
    if ((m_nIndexed + 1) * 4 > m_index.size() * 3) {
        std::vector<CIndexSlot> old(std::max(kFirstIndexSize, m_index.size() * 2));
        old.swap(m_index);
        const std::size_t mask = m_index.size() - 1;
        for (const CIndexSlot& s : old) {
            if (s.entry == 0)
                continue;
            std::size_t i = s.hash & mask;
            while (m_index[i].entry != 0)
                i = (i + 1) & mask;
            m_index[i] = s;
        }
    }
    const std::size_t mask = m_index.size() - 1;
    std::size_t i = hash & mask;
    while (m_index[i].entry != 0)
        i = (i + 1) & mask;
    m_index[i] = {hash, static_cast<std::uint32_t>(entry + 1)};
    ++m_nIndexed;
}

int CDownloadJob::AdmitAddress(std::string_view address, int part) {
    const auto hash = static_cast<std::uint32_t>(FoldedHash(address));
    const int known = FindEntry(address, hash);
    if (known >= 0) {
        if (part && static_cast<std::size_t>(known) < m_arrPart.size())
            m_arrPart[static_cast<std::size_t>(known)] |= kPartBit;
        return kAddressNotAdded;
    }
    if (m_arrAddresses.size() >= kMaxEntries)
        return kAddressNotAdded; // the entry's number would not fit its slot
    return static_cast<int>(AppendNew(address, kUnclaimed, part, 0, hash));
}

std::size_t CDownloadJob::Append(std::string address, unsigned char status, int part,
                                 unsigned depth) {
    const std::size_t next = m_arrAddresses.size();
    MakeRoom(m_arrAddresses);
    MakeRoom(m_arrStatus);
    MakeRoom(m_arrPart);
    MakeRoom(m_arrDepth);
    MakeRoom(m_arrFileSize);
    m_arrAddresses.push_back(std::move(address));
    m_arrStatus.push_back(status);
    m_arrPart.push_back(part ? kPartBit : 0);
    m_arrDepth.push_back(static_cast<std::uint16_t>(std::min<unsigned>(depth, UINT16_MAX)));
    m_arrFileSize.push_back(-1);
    if (status == kUnclaimed)
        m_nQueued.fetch_add(1, std::memory_order_relaxed);
    return next;
}

std::size_t CDownloadJob::AppendNew(std::string_view address, unsigned char status, int part,
                                    unsigned depth, std::uint32_t hash) {
    const std::size_t next = Append(std::string(address), status, part, depth);
    IndexEntry(hash, next);
    ++m_nGeneration;
    if (status == kUnclaimed)
        m_workAvailable.Set();
    return next;
}

int CDownloadJob::AdmitFound(std::string_view address, int part, std::size_t foldedHash,
                             unsigned depth, const char*& refused) {
    refused = nullptr;
    const auto hash = static_cast<std::uint32_t>(foldedHash);
    const bool deep =
        m_settings.depth > 0 && depth > static_cast<unsigned>(m_settings.depth) && !part;
    const int known = FindEntry(address, hash);
    if (known >= 0) {
        const auto i = static_cast<std::size_t>(known);
        if (i >= m_arrPart.size() || i >= m_arrDepth.size())
            return kAddressNotAdded;
        if (part)
            m_arrPart[i] |= kPartBit;
        if ((m_arrPart[i] & kTooDeepBit) && !deep) {
            // Refused for its depth when first found; near enough now.
            m_arrPart[i] &= static_cast<unsigned char>(~kTooDeepBit);
            m_arrStatus[i] = kUnclaimed;
            m_nQueued.fetch_add(1, std::memory_order_relaxed);
            m_nFirstUnclaimed = std::min(m_nFirstUnclaimed, i);
            --m_nSkipped;
            ++m_nGeneration;
            m_workAvailable.Set();
        }
        // Its own links are as near the first page as it is.
        if (m_arrStatus[i] == kUnclaimed && depth < m_arrDepth[i])
            m_arrDepth[i] = static_cast<std::uint16_t>(depth);
        return kAddressNotAdded;
    }
    if (m_arrAddresses.size() >= kMaxEntries)
        return kAddressNotAdded;
    // Another site's files follow "include from other sites" alone.
    const bool ours = address.find(kOtherHostMarker) == std::string_view::npos;
    if (ours)
        refused = PatternRefusal(m_include, m_exclude, address);
    // Only a refusal for depth may be lifted by a nearer link later.
    const bool tooDeep = !refused && deep;
    if (tooDeep)
        refused = "beyond the depth limit";
    if (!refused && ours && m_settings.queryCap > 0 &&
        m_queries.Peek(address) > static_cast<std::uint32_t>(m_settings.queryCap))
        refused = "too many queries of this path";
    const std::size_t entry = AppendNew(address, refused ? kDone : kUnclaimed, part, depth, hash);
    if (refused) {
        ++m_nSkipped;
        if (tooDeep)
            m_arrPart[entry] |= kTooDeepBit;
    } else if (ours && m_settings.queryCap > 0) {
        m_queries.Count(address);
    }
    return static_cast<int>(entry);
}

unsigned CDownloadJob::DepthOf(std::string_view address) const {
    const int entry = FindEntry(address, static_cast<std::uint32_t>(FoldedHash(address)));
    return entry >= 0 && static_cast<std::size_t>(entry) < m_arrDepth.size()
               ? m_arrDepth[static_cast<std::size_t>(entry)]
               : 0;
}

void CDownloadJob::PrepareRules() {
    m_include = SplitPatterns(m_settings.include);
    m_exclude = SplitPatterns(m_settings.exclude);
    m_queries.Clear();
}

bool CDownloadJob::TotalSizeReached() const {
    return m_settings.totalMB > 0 &&
           static_cast<double>(m_nBytesSaved) >= m_settings.totalMB * 1048576.0;
}

void CDownloadJob::AppendEntry(std::string address, unsigned char status, int part,
                               unsigned depth) {
    const auto hash = static_cast<std::uint32_t>(FoldedHash(address));
    // A second equal entry (from a file) is listed but not indexed: the
    // duplicate test finds the first.
    const bool known = FindEntry(address, hash) >= 0;
    if (m_settings.queryCap > 0 && address.find(kOtherHostMarker) == std::string::npos)
        m_queries.Count(address);
    const std::size_t entry = Append(std::move(address), status, part, depth);
    if (!known && entry < kMaxEntries)
        IndexEntry(hash, entry);
}

bool CDownloadJob::IsPart(std::size_t index) const {
    std::lock_guard lock(*m_pLock);
    return IsPartLocked(index);
}

bool CDownloadJob::IsKnownFolder(std::string_view folder) const {
    std::lock_guard lock(m_folderLock);
    return m_knownFolders.find(std::string(folder)) != m_knownFolders.end();
}

void CDownloadJob::AddKnownFolder(std::string_view folder) {
    std::lock_guard lock(m_folderLock);
    m_knownFolders.emplace(folder);
}

void CDownloadJob::ForgetFolders() {
    std::lock_guard lock(m_folderLock);
    m_knownFolders.clear();
}

void CDownloadJob::ClearList() {
    // The memory goes too: a large site's list is not kept for a small one.
    std::vector<std::string>().swap(m_arrAddresses);
    m_nLoadedEntries = 0;
    std::vector<unsigned char>().swap(m_arrStatus);
    std::vector<unsigned char>().swap(m_arrPart);
    std::vector<std::uint16_t>().swap(m_arrDepth);
    m_queries.Clear();
    std::vector<CIndexSlot>().swap(m_index);
    std::vector<bool>().swap(m_arrRecheck);
    m_bMarksLoaded = false;
    std::vector<std::int64_t>().swap(m_arrFileSize);
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(m_validators);
    std::string().swap(m_validatorPool);
    m_nIndexed = 0;
    m_nFirstUnclaimed = 0;
    m_nQueued.store(0, std::memory_order_relaxed);
}

CClaim CDownloadJob::ClaimNext() {
    // Like the end of the range: nothing new is fetched past the size limit.
    if (TotalSizeReached())
        return {CClaim::EResult::BeyondRange};
    // Entries below m_nFirstUnclaimed are all claimed, so each claim starts
    // where the last one stopped instead of at index 0.
    std::size_t i = m_nFirstUnclaimed;
    while (i < m_arrStatus.size() && m_arrStatus[i] != kUnclaimed)
        ++i;
    for (; i < m_arrStatus.size(); ++i) {
        if (m_arrStatus[i] != kUnclaimed)
            continue;
        m_arrStatus[i] = kDone;
        m_nQueued.fetch_sub(1, std::memory_order_relaxed);
        m_nFirstUnclaimed = i + 1;
        if (m_settings.rangeFrom > 0 && i > 0 && i < static_cast<std::size_t>(m_settings.rangeFrom))
            continue; // passed over: marked done, never fetched in this job
        if (m_settings.rangeTo > 0 && i > static_cast<std::size_t>(m_settings.rangeTo))
            return {CClaim::EResult::BeyondRange};
        m_arrStatus[i] = kInProgress;
        return {CClaim::EResult::Taken, i};
    }
    m_nFirstUnclaimed = m_arrStatus.size();
    return {CClaim::EResult::NoneLeft};
}

CDownloadJob::EEntryClaim CDownloadJob::ClaimEntry(std::string_view address, std::size_t& index) {
    const int found = FindEntry(address, static_cast<std::uint32_t>(FoldedHash(address)));
    if (found < 0)
        return EEntryClaim::Unknown;
    index = static_cast<std::size_t>(found);
    // Listed as done when the rules refused it: still refused.
    if (address.find(kOtherHostMarker) == std::string_view::npos &&
        PatternRefusal(m_include, m_exclude, address))
        return EEntryClaim::Refused;
    switch (m_arrStatus[index]) {
    case kUnclaimed:
        break;
    case kInProgress:
        return EEntryClaim::Busy;
    default:
        return EEntryClaim::Over;
    }
    // The rules of ClaimNext and of the fetch stages' claim: an entry
    // passed over or past the range is left to them.
    if (TotalSizeReached() || (m_settings.maxCount > 0 && m_nCount >= m_settings.maxCount) ||
        (m_settings.rangeFrom > 0 && index > 0 &&
         index < static_cast<std::size_t>(m_settings.rangeFrom)) ||
        (m_settings.rangeTo > 0 && index > static_cast<std::size_t>(m_settings.rangeTo)))
        return EEntryClaim::Refused;
    m_arrStatus[index] = kInProgress;
    m_nQueued.fetch_sub(1, std::memory_order_relaxed);
    ++m_nCount;
    return EEntryClaim::Taken;
}

void CDownloadJob::FinishFetch(std::size_t index, EFetchOutcome end, std::int64_t bytes,
                               std::int64_t fileSize, bool repaired) {
    if (end == EFetchOutcome::Stopped)
        return;
    std::lock_guard lock(*m_pLock);
    unsigned char status = kDone;
    constexpr auto relaxed = std::memory_order_relaxed;
    const bool recheck = m_bUpdate && IsRecheck(index);
    if (recheck)
        ++m_nChecked;
    if (fileSize >= 0 && index < m_arrFileSize.size())
        m_arrFileSize[index] = fileSize;
    // An update's entry is checked once it has come to an end that needs no
    // second look: a later update after an interruption asks only for the
    // others again.
    if (m_bUpdate && end != EFetchOutcome::Failed && end != EFetchOutcome::Cancelled &&
        index < m_arrPart.size())
        m_arrPart[index] |= kCheckedBit;
    switch (end) {
    case EFetchOutcome::Saved:
        m_nSaved.fetch_add(1, relaxed);
        m_nBytesSaved.fetch_add(bytes, relaxed);
        if (m_bUpdate)
            ++(!recheck ? m_nNew : repaired ? m_nRepaired : m_nUpdated);
        break;
    case EFetchOutcome::Unchanged:
        ++m_nUnchanged;
        break;
    case EFetchOutcome::Gone:
        ++m_nGone;
        break;
    case EFetchOutcome::Skipped:
        m_nSkipped.fetch_add(1, relaxed);
        break;
    case EFetchOutcome::Failed:
        m_nFailed.fetch_add(1, relaxed);
        status = kFailed;
        break;
    case EFetchOutcome::Cancelled:
        m_nCancelled.fetch_add(1, relaxed);
        status = kCancelled;
        break;
    case EFetchOutcome::Stopped:
        return;
    }
    if (index < m_arrStatus.size())
        m_arrStatus[index] = status;
    ++m_nGeneration;
}

void CDownloadJob::ReportFetch(CFetchReport report) {
    // A site whose first page is missing was not copied, whatever else
    // came: the summary says so, and the run does not count as a success.
    const bool missing = report.status == 404 || report.status == 410;
    if (report.number == 0 && (missing || report.outcome == EFetchOutcome::Failed)) {
        std::string failure;
        if (report.status >= 400) {
            failure = "the start page answered " + std::to_string(report.status);
            if (const char* text = HttpReasonPhrase(report.status); *text)
                failure.append(" ").append(text);
        } else {
            failure = "the start page failed";
            if (!report.reason.empty())
                failure += ": " + report.reason;
        }
        std::lock_guard lock(m_errorLock);
        m_strStartPageFailure = std::move(failure);
    }
    if (!m_pObserver)
        return;
    if (!report.file.empty() && report.file.front() != '/')
        report.file = m_strSiteFolder + "/" + report.file;
    m_pObserver->FetchFinished(report);
}

CRunTotals CDownloadJob::CountTotals() const {
    constexpr auto relaxed = std::memory_order_relaxed;
    CRunTotals t;
    t.saved = m_nSaved.load(relaxed);
    t.skipped = m_nSkipped.load(relaxed);
    t.failed = m_nFailed.load(relaxed);
    t.cancelled = m_nCancelled.load(relaxed);
    t.queued = m_nQueued.load(relaxed);
    t.inFlight = m_nInFlight.load(relaxed);
    t.bytes = m_nBytesSaved.load(relaxed);
    t.update = m_bUpdate;
    t.checked = m_nChecked.load(relaxed);
    t.unchanged = m_nUnchanged.load(relaxed);
    t.updated = m_nUpdated.load(relaxed);
    t.repaired = m_nRepaired.load(relaxed);
    t.added = m_nNew.load(relaxed);
    t.gone = m_nGone.load(relaxed);
    return t;
}

std::string CDownloadJob::AbsoluteAddress(std::string_view request) const {
    std::string address;
    AppendOrigin(address, m_strScheme, m_strHost, m_nPort, EPortShown::UnlessDefault);
    address += '/';
    address += request;
    return address;
}

std::uint64_t CDownloadJob::ListGeneration() const {
    std::lock_guard lock(*m_pLock);
    return m_nGeneration;
}

void CDownloadJob::ReportWriteError(const std::string& name, int error) {
    {
        std::lock_guard lock(m_errorLock);
        if (!m_strWriteError.empty())
            return;
        m_strWriteError = "Cannot write " + name + ": " + std::strerror(error);
    }
    LogError(WriteError());
    // Nothing more can be saved: the run ends as after "Stop".
    Stop();
}

std::string CDownloadJob::WriteError() const {
    std::lock_guard lock(m_errorLock);
    return m_strWriteError;
}

std::string CDownloadJob::RunError() const {
    std::lock_guard lock(m_errorLock);
    return m_strRunError;
}

std::string CDownloadJob::StartPageFailure() const {
    std::lock_guard lock(m_errorLock);
    return m_strStartPageFailure;
}

std::string CDownloadJob::SiteRecord() const {
    std::string site;
    AppendOrigin(site, m_strScheme, m_strHost, m_nPort, EPortShown::Always);
    site += '/';
    return site;
}

void CDownloadJob::Unclaim(std::size_t index) {
    if (index >= m_arrStatus.size())
        return;
    if (m_arrStatus[index] != kUnclaimed)
        m_nQueued.fetch_add(1, std::memory_order_relaxed);
    m_arrStatus[index] = kUnclaimed;
    if (index < m_nFirstUnclaimed)
        m_nFirstUnclaimed = index;
}

} // namespace pg

namespace pg {

std::string CDownloadJob::Origin(const std::string& scheme, const std::string& server, int port) {
    std::string host = server;
    AsciiLowerInPlace(host);
    std::string origin;
    AppendOrigin(origin, scheme, host, port, EPortShown::Always);
    return origin;
}

std::shared_ptr<const CRobotsRules> CDownloadJob::SiteRobots() const {
    if (!m_settings.robots || !m_pRobots)
        return nullptr;
    return m_pRobots->Known(Origin(m_strScheme, m_strHost, m_nPort));
}

void CDownloadJob::SetValidators(std::size_t index, std::string_view etag,
                                 std::string_view lastModified) {
    // A server's validators go into the resume file's line after tabs and
    // into a pool split at line feeds, and are kept for every address:
    // long or control-laden ones are not kept (the update then asks for
    // the whole file again).
    auto usable = [](std::string_view v) {
        return v.size() <= kMaxValidator && std::none_of(v.begin(), v.end(), [](char c) {
                   return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               });
    };
    if (!usable(etag) || !usable(lastModified))
        etag = lastModified = {};
    std::string dummyE, dummyL;
    const bool had = Validators(index, dummyE, dummyL);
    if (!had && etag.empty() && lastModified.empty())
        return;
    if (had && dummyE == etag && dummyL == lastModified)
        return;
    const std::size_t offset = m_validatorPool.size();
    if (index > UINT32_MAX || offset > UINT32_MAX)
        return;
    // Grown by half, as the list is: doubling would leave up to as much
    // room unused as the validators take.
    const std::size_t need = etag.size() + lastModified.size() + 2;
    if (m_validatorPool.size() + need > m_validatorPool.capacity())
        m_validatorPool.reserve(m_validatorPool.size() + need + m_validatorPool.size() / 2 + 64);
    m_validatorPool.append(etag).append("\n").append(lastModified).append("\n");
    // Kept sorted by entry as they come: pages finish nearly in the order
    // they were claimed, so the place is at or near the end and the move
    // is short; a sort at every lookup made a run quadratic.
    const auto entry = static_cast<std::uint32_t>(index);
    auto at = std::lower_bound(m_validators.begin(), m_validators.end(), entry,
                               [](const auto& p, std::uint32_t i) { return p.first < i; });
    if (at != m_validators.end() && at->first == entry) {
        at->second = static_cast<std::uint32_t>(offset);
        return;
    }
    const auto place = at - m_validators.begin();
    MakeRoom(m_validators);
    m_validators.emplace(m_validators.begin() + place, entry, static_cast<std::uint32_t>(offset));
}

bool CDownloadJob::Validators(std::size_t index, std::string& etag, std::string& lastModified) {
    etag.clear();
    lastModified.clear();
    if (m_validators.empty() || index > UINT32_MAX)
        return false;
    auto it = std::upper_bound(m_validators.begin(), m_validators.end(),
                               static_cast<std::uint32_t>(index),
                               [](std::uint32_t i, const auto& p) { return i < p.first; });
    if (it == m_validators.begin() || (it - 1)->first != index)
        return false;
    std::string_view e, m;
    if (!PooledValidators((it - 1)->second, e, m))
        return false;
    etag.assign(e);
    lastModified.assign(m);
    return true;
}

bool CDownloadJob::PooledValidators(std::size_t from, std::string_view& etag,
                                    std::string_view& lastModified) const {
    const std::string_view pool(m_validatorPool);
    const std::size_t mid = pool.find('\n', from);
    const std::size_t end = mid == std::string_view::npos ? mid : pool.find('\n', mid + 1);
    if (end == std::string_view::npos)
        return false;
    etag = pool.substr(from, mid - from);
    lastModified = pool.substr(mid + 1, end - mid - 1);
    return true;
}

void CDownloadJob::MarkForUpdate() {
    m_arrRecheck.assign(m_arrStatus.size(), false);
    m_bMarksLoaded = false;
    for (std::size_t i = 0; i < m_arrStatus.size(); ++i) {
        // An interrupted update's checked entries are not asked again.
        if (i < m_arrPart.size() && (m_arrPart[i] & kCheckedBit)) {
            m_bMarksLoaded = true;
            continue;
        }
        if (m_arrStatus[i] != kDone)
            continue;
        m_arrStatus[i] = kUnclaimed;
        m_arrRecheck[i] = true;
        m_nQueued.fetch_add(1, std::memory_order_relaxed);
    }
    m_nFirstUnclaimed = 0;
}

bool CDownloadJob::UpdateUnfinished() const {
    for (std::size_t i = 0; i < m_arrStatus.size(); ++i)
        if (m_arrStatus[i] == kUnclaimed || m_arrStatus[i] == kInProgress)
            return true;
    // Failures keep the marks for one more update only, which asks for
    // what failed: an address that always fails must not keep every later
    // update from checking the rest of the copy.
    return !m_bMarksLoaded && (m_nFailed > 0 || m_nCancelled > 0);
}

} // namespace pg
