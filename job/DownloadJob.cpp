#include "job/DownloadJob.h"

#include "job/ProgressSurface.h"
#include "job/SettingsKeys.h"
#include "platform/Profile.h"

#include <cctype>
#include <cstring>

#include "workers/RunEvents.h"

namespace pg {
namespace {

std::string FoldCase(std::string_view s) {
    std::string folded(s);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

int ReadKey(const keys::IntKey& key) {
    return GetProfileInt(keys::kSection, key.name, key.def);
}

} // namespace

CDownloadJob::CDownloadJob() : m_pLock(std::make_unique<std::mutex>()) {}

CDownloadJob::~CDownloadJob() = default;

void CDownloadJob::ReadSettings() {
    m_nMaxCount = ReadKey(keys::kMaxCount);
    m_nRangeFrom = ReadKey(keys::kRangeFrom);
    m_nRangeTo = ReadKey(keys::kRangeTo);
    m_bText = ReadKey(keys::kText);
    m_bOthers = ReadKey(keys::kOthers);
    m_nFileSize = ReadKey(keys::kFileSize);
    m_bShowLink = ReadKey(keys::kShowLink);
    m_bShowThread = ReadKey(keys::kShowThread);
    m_bImage = ReadKey(keys::kImage);
    m_bDiffRoot = ReadKey(keys::kDiffRoot);
    m_nLevel = ReadKey(keys::kLevel);
    m_bRequisites = ReadKey(keys::kRequisites);

    const CSnapshotOverrides& o = m_overrides;
    auto over = [](int& member, const std::optional<int>& value) {
        if (value)
            member = *value;
    };
    over(m_nMaxCount, o.maxCount);
    over(m_nRangeFrom, o.rangeFrom);
    over(m_nRangeTo, o.rangeTo);
    over(m_bText, o.text);
    over(m_bOthers, o.others);
    over(m_nFileSize, o.fileSize);
    over(m_bShowLink, o.showLink);
    over(m_bShowThread, o.showThread);
    over(m_bImage, o.image);
    over(m_bDiffRoot, o.diffRoot);
    over(m_nLevel, o.level);
    over(m_bRequisites, o.requisites);
    if (m_nLevel < 0)
        m_nLevel = 0;
}

int CDownloadJob::RefreshBox(int id) {
    if (m_pOwner)
        m_pOwner->BoxChanged(id == kTitleBox ? kTitleBox : kLogBox);
    return 0;
}

int CDownloadJob::AdmitAddress(std::string_view address, int part) {
    const int next = static_cast<int>(m_arrAddresses.size());
    auto [it, inserted] = m_addressIndex.try_emplace(FoldCase(address), next);
    if (!inserted) {
        if (part && static_cast<std::size_t>(it->second) < m_arrPart.size())
            m_arrPart[static_cast<std::size_t>(it->second)] = 1;
        return -1;
    }
    m_arrAddresses.emplace_back(address);
    m_arrStatus.push_back(kUnclaimed);
    m_arrPart.push_back(part ? 1 : 0);
    ++m_nGeneration;
    m_workAvailable.Set();
    return next;
}

void CDownloadJob::AppendEntry(std::string address, unsigned char status, int part) {
    m_addressIndex.try_emplace(FoldCase(address), static_cast<int>(m_arrAddresses.size()));
    m_arrAddresses.push_back(std::move(address));
    m_arrStatus.push_back(status);
    m_arrPart.push_back(part ? 1 : 0);
}

bool CDownloadJob::IsPart(std::size_t index) const {
    std::lock_guard lock(*m_pLock);
    return index < m_arrPart.size() && m_arrPart[index] != 0;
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
    m_arrAddresses.clear();
    m_arrStatus.clear();
    m_arrPart.clear();
    m_addressIndex.clear();
    m_nFirstUnclaimed = 0;
}

int CDownloadJob::ClaimNext() {
    // Entries below m_nFirstUnclaimed are all claimed, so each claim starts
    // where the last one stopped instead of at index 0.
    std::size_t i = m_nFirstUnclaimed;
    while (i < m_arrStatus.size() && m_arrStatus[i] != kUnclaimed)
        ++i;
    for (; i < m_arrStatus.size(); ++i) {
        if (m_arrStatus[i] != kUnclaimed)
            continue;
        m_arrStatus[i] = kClaimed;
        m_nFirstUnclaimed = i + 1;
        if (m_nRangeFrom > 0 && i > 0 && i < static_cast<std::size_t>(m_nRangeFrom))
            continue; // passed over: stays claimed, never fetched in this job
        if (m_nRangeTo > 0 && i > static_cast<std::size_t>(m_nRangeTo))
            return -2;
        m_arrStatus[i] = kFetching;
        return static_cast<int>(i);
    }
    m_nFirstUnclaimed = m_arrStatus.size();
    return -1;
}

void CDownloadJob::FinishFetch(std::size_t index, EFetchEnd end, std::int64_t bytes) {
    std::lock_guard lock(*m_pLock);
    unsigned char status = kClaimed;
    switch (end) {
    case EFetchEnd::Saved:
        ++m_nSaved;
        m_nBytesSaved += bytes;
        break;
    case EFetchEnd::Skipped:
        ++m_nSkipped;
        break;
    case EFetchEnd::Failed:
        ++m_nFailed;
        status = kFailed;
        break;
    case EFetchEnd::Cancelled:
        ++m_nCancelled;
        status = kCancelled;
        break;
    }
    if (index < m_arrStatus.size())
        m_arrStatus[index] = status;
    ++m_nGeneration;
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
    if (m_pOwner)
        m_pOwner->AppendLog(WriteError() + "\r\n");
    RefreshBox(kLogBox);
    // Nothing more can be saved: the run ends as after "Stop".
    g_hStopEvent.Set();
}

std::string CDownloadJob::WriteError() const {
    std::lock_guard lock(m_errorLock);
    return m_strWriteError;
}

std::string CDownloadJob::SiteRecord() const {
    std::string site = m_strScheme + "://";
    const bool literal = m_strHost.find(':') != std::string::npos;
    site += literal ? "[" + m_strHost + "]" : m_strHost;
    site += ':';
    site += std::to_string(m_nPort);
    site += '/';
    return site;
}

void CDownloadJob::Unclaim(std::size_t index) {
    if (index >= m_arrStatus.size())
        return;
    m_arrStatus[index] = kUnclaimed;
    if (index < m_nFirstUnclaimed)
        m_nFirstUnclaimed = index;
}

} // namespace pg
