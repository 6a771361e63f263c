// Writing a fetched body: other files byte for byte; HTML pages and
// stylesheets as a page's journey: its references found, each admitted
// (the text that replaces it decided), and the page rewritten with them
// piece by piece on its way to the file. The links of a page are admitted
// whether or not a file is written.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"
#include "page/PageReferences.h"
#include "site/SitePath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace pg {

int CPageDownloader::WritePage(char* body) {
    if (!body || m_nBytes < 1)
        return 0;
    const std::size_t length = static_cast<std::size_t>(m_nBytes - 1);
    const std::string_view page(body, length);
    CLinkScratch& s = m_scratch;
    // A <base> holds for its own page only.
    s.baseSet = false;
    s.baseAddress.clear();
    s.foreignBase.clear();
    s.foldersValid = false;
    m_pSiteRobots = m_pJob ? m_pJob->SiteRobots() : nullptr;
    // Another host's stylesheet is as much the site's page's part as the
    // files it names (fonts, images, imported stylesheets): they are taken
    // too, its relative links resolving on its own host.
    s.otherHostSheet =
        m_pJob && m_bForeignPage && m_eBody == EBody::Css &&
        localname::OtherHostFolders(m_strOtherHostEntry, s.sheetEntryFolder, s.sheetSavedFolder);
    if (s.otherHostSheet)
        s.foreignBase.assign(m_strOtherHostEntry, m_strOtherHostEntry.find(kOtherHostMarker) + 1);

    // The copy's bytes: the page with its references replaced, to the file.
    std::optional<html::CRewriter> rewriter;
    if (HasOutput()) {
        // Room for the whole page at once (up to one piece): it grows no
        // more unless rewritten links make it longer.
        m_strOut.reserve(std::min(length + length / 8 + 64, kOutPiece));
        rewriter.emplace(page, [this](const char* data, std::size_t size) { Emit(data, size); });
    }
    if (m_bIsText && (!m_bForeignPage || s.otherHostSheet) && m_eBody != EBody::Other) {
        // The page's links join the list together at its end: one hold of
        // the job's lock instead of one for every link.
        s.gathering = true;
        s.pendingCount = 0;
        html::CRewriter* copy = rewriter ? &*rewriter : nullptr;
        auto take = [this, copy](const html::CReference& ref) { TakeReference(ref, copy); };
        if (m_eBody == EBody::Html)
            html::FindHtmlReferences(
                page, {m_pJob && m_pJob->Settings().requisites, m_pJob && m_pJob->Settings().image},
                take);
        else
            html::FindCssReferences(page, html::ERefRole::Part, take);
        s.gathering = false;
        AdmitPending();
    }
    if (rewriter) {
        rewriter->Finish();
        FlushOut();
    }
    return 0;
}

void CPageDownloader::TakeReference(const html::CReference& ref, html::CRewriter* copy) {
    if (ref.role == html::ERefRole::Base) {
        SetBase(ref.address);
        // In the copy the base must not send the rewritten links elsewhere:
        // its value is emptied, which makes the file's own address the base.
        if (copy)
            copy->Replace(ref, {});
        return;
    }
    if (ref.address.size() >= kMaxValue)
        return;
    std::string& link = m_scratch.link;
    std::string& out = m_scratch.replacement;
    link.assign(ref.address);
    AdmitLink(link, out, ref.role == html::ERefRole::Part);
    if (copy)
        copy->Replace(ref, out);
}

void CPageDownloader::Emit(const char* data, std::size_t size) {
    if (m_nWriteError)
        return;
    if (m_strOut.size() + size > kOutPiece) {
        FlushOut();
        // A piece that fills a write by itself goes without a copy.
        if (size >= kOutPiece) {
            WriteOut(data, size);
            return;
        }
    }
    m_strOut.append(data, size);
}

bool CPageDownloader::FlushOut() {
    WriteOut(m_strOut.data(), m_strOut.size());
    m_strOut.clear();
    return m_nWriteError == 0;
}

void CPageDownloader::WriteOut(const char* data, std::size_t left) {
    if (m_nWriteError)
        return;
    if (m_partFile.Get() >= 0) {
        while (left > 0) {
            const ssize_t n = ::write(m_partFile.Get(), data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_nWriteError = n < 0 && errno ? errno : EIO;
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    } else if (m_pFile && left > 0 && std::fwrite(data, left, 1, m_pFile) != 1) {
        m_nWriteError = errno ? errno : EIO;
    }
}

} // namespace pg
