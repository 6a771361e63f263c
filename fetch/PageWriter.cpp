// Writing a fetched body: other files byte for byte; HTML pages and
// stylesheets piece by piece, every handled link value replaced and every
// other byte passed on unchanged. The links of a page are admitted on the
// way, whether or not a file is written.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"
#include "page/CssScanner.h"
#include "page/HtmlTokenizer.h"
#include "page/ValueText.h"
#include "site/SitePath.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pg {
namespace {

// What an attribute's value holds and what the address in it is to the
// copy.
enum EValue {
    kNone,
    kPage,        // a page to copy: <a href>, <iframe src>, ...
    kPart,        // something the page shows: a stylesheet, an image, ...
    kPartSrcset,  // srcset: several images
    kLazy,        // data-src: a part, only while page parts are wanted
    kLazySrcset,  // data-srcset
    kRefresh,     // <meta http-equiv=refresh content>
    kStyle,       // style="...": CSS
    kBase,        // <base href>
    kImage,       // <img src> without page parts: an image of the page
    kImageSrcset, // <img srcset> the same way
};

bool RelHas(std::string_view rel, std::string_view word) {
    std::size_t at = 0;
    while (at < rel.size()) {
        while (at < rel.size() && static_cast<unsigned char>(rel[at]) <= 0x20)
            ++at;
        std::size_t end = at;
        while (end < rel.size() && static_cast<unsigned char>(rel[end]) > 0x20)
            ++end;
        if (end > at && EqualsNoCase(rel.substr(at, end - at), word))
            return true;
        at = end;
    }
    return false;
}

constexpr std::array<std::string_view, 8> kPartRels = {
    "stylesheet", "icon",          "apple-touch-icon", "apple-touch-icon-precomposed",
    "preload",    "modulepreload", "manifest",         "mask-icon"};
constexpr std::array<std::string_view, 11> kPageRels = {"next",   "prev",      "previous", "index",
                                                        "search", "alternate", "start",    "first",
                                                        "last",   "up",        "contents"};

// The role of attribute attr of the start tag tag.
EValue RoleOf(const html::CTag& tag, const html::CAttribute& attr, std::string_view page) {
    if (attr.NameIs("style"))
        return kStyle;
    if (attr.NameIs("href")) {
        if (tag.NameIs("a")) {
            // "<a name" written just so marks an anchor, not a link, even
            // when an href follows.
            if (page.substr(tag.begin, 7) == "<a name")
                return kNone;
            return kPage;
        }
        if (tag.NameIs("area"))
            return kPage;
        if (tag.NameIs("base"))
            return kBase;
        if (tag.NameIs("link")) {
            const html::CAttribute* rel = tag.Find("rel");
            if (!rel)
                return kNone;
            std::string decoded;
            html::DecodeAttribute(rel->rawValue, decoded);
            for (std::string_view r : kPartRels)
                if (RelHas(decoded, r))
                    return kPart;
            for (std::string_view r : kPageRels)
                if (RelHas(decoded, r))
                    return kPage;
            return kNone;
        }
        if (tag.NameIs("image"))
            return kPart; // an SVG image inside the page
        return kNone;
    }
    if (attr.NameIs("src")) {
        if (tag.NameIs("iframe") || tag.NameIs("frame"))
            return kPage;
        if (tag.NameIs("img") || tag.NameIs("script") || tag.NameIs("source") ||
            tag.NameIs("video") || tag.NameIs("audio") || tag.NameIs("track") ||
            tag.NameIs("embed"))
            return kPart;
        if (tag.NameIs("input")) {
            const html::CAttribute* type = tag.Find("type");
            std::string decoded;
            if (type)
                html::DecodeAttribute(type->rawValue, decoded);
            return type && EqualsNoCase(decoded, "image") ? kPart : kNone;
        }
        return kNone;
    }
    if (attr.NameIs("srcset"))
        return tag.NameIs("img") || tag.NameIs("source") ? kPartSrcset : kNone;
    if (attr.NameIs("data-src"))
        return tag.NameIs("img") || tag.NameIs("source") || tag.NameIs("iframe") ? kLazy : kNone;
    if (attr.NameIs("data-srcset"))
        return tag.NameIs("img") || tag.NameIs("source") ? kLazySrcset : kNone;
    if (attr.NameIs("poster"))
        return tag.NameIs("video") ? kPart : kNone;
    if (attr.NameIs("data"))
        return tag.NameIs("object") ? kPart : kNone;
    if (attr.NameIs("background"))
        return tag.NameIs("body") || tag.NameIs("table") || tag.NameIs("td") || tag.NameIs("th")
                   ? kPart
                   : kNone;
    if (attr.NameIs("content") && tag.NameIs("meta")) {
        const html::CAttribute* equiv = tag.Find("http-equiv");
        std::string decoded;
        if (equiv)
            html::DecodeAttribute(equiv->rawValue, decoded);
        return equiv && EqualsNoCase(decoded, "refresh") ? kRefresh : kNone;
    }
    return kNone;
}

} // namespace

int CPageDownloader::WritePage(char* body) {
    if (!body || m_nBytes < 1)
        return 0;
    const std::size_t length = static_cast<std::size_t>(m_nBytes - 1);
    CLinkScratch& s = m_scratch;
    s.body = body;
    s.mark = 0;
    // A <base> holds for its own page only.
    s.baseSet = false;
    s.baseAddress.clear();
    s.foreignBase.clear();
    s.foldersValid = false;
    m_pSiteRobots = m_pJob ? m_pJob->SiteRobots() : nullptr;

    // Room for the whole page at once (up to one piece): it grows no more
    // unless rewritten links make it longer.
    if (HasOutput())
        m_strOut.reserve(std::min(length + length / 8 + 64, kOutPiece));
    if (m_bIsText && !m_bForeignPage) {
        // The page's links join the list together at its end: one hold of
        // the job's lock instead of one for every link.
        s.gathering = true;
        s.pendingCount = 0;
        if (m_eBody == EBody::Html)
            WriteHtml(std::string_view(body, length));
        else if (m_eBody == EBody::Css)
            WriteCss(std::string_view(body, length), 0, 1);
        s.gathering = false;
        AdmitPending();
    }
    if (HasOutput()) {
        if (length > s.mark)
            Emit(body + s.mark, length - s.mark);
        FlushOut();
    }
    s.body = nullptr;
    return 0;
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

void CPageDownloader::ReplaceRange(std::size_t begin, std::size_t end, std::string_view text) {
    CLinkScratch& s = m_scratch;
    if (!HasOutput() || begin < s.mark || end < begin)
        return;
    if (begin > s.mark)
        Emit(s.body + s.mark, begin - s.mark);
    if (!text.empty())
        Emit(text.data(), text.size());
    s.mark = end;
}

bool CPageDownloader::RewriteAddress(std::string& address, int part) {
    if (address.size() >= kMaxValue)
        return false;
    std::string& link = m_scratch.link;
    std::string& out = m_scratch.replacement;
    link.assign(address);
    AdmitLink(link, out, part != 0);
    if (out == address)
        return false;
    address.assign(out);
    return true;
}

bool CPageDownloader::RewriteSrcset(std::string& value, int part) {
    std::vector<html::CSpan>& spans = m_scratch.spans;
    spans.clear();
    html::SrcsetUrls(value, spans);
    std::string rebuilt, address;
    std::size_t from = 0;
    bool changed = false;
    for (const html::CSpan& span : spans) {
        address.assign(value, span.begin, span.end - span.begin);
        changed = RewriteAddress(address, part) || changed;
        rebuilt.append(value, from, span.begin - from);
        rebuilt += address;
        from = span.end;
    }
    if (!changed)
        return false;
    rebuilt.append(value, from, std::string::npos);
    value.swap(rebuilt);
    return true;
}

bool CPageDownloader::RewriteValue(std::string& value, int kind) {
    const bool parts = m_pJob && m_pJob->m_bRequisites;
    switch (kind) {
    case kPage:
        return RewriteAddress(value, 0);
    case kImage:
        return RewriteAddress(value, 0);
    case kImageSrcset:
        return RewriteSrcset(value, 0);
    case kPart:
    case kLazy:
        return parts && RewriteAddress(value, 1);
    case kPartSrcset:
    case kLazySrcset:
        return parts && RewriteSrcset(value, 1);
    case kRefresh: {
        html::CSpan span{};
        if (!html::RefreshUrl(value, span))
            return false;
        std::string address = value.substr(span.begin, span.end - span.begin);
        if (!RewriteAddress(address, 0))
            return false;
        value.replace(span.begin, span.end - span.begin, address);
        return true;
    }
    case kStyle: {
        if (!parts)
            return false;
        html::CCssScanner scanner(value);
        html::CCssRef ref;
        std::string rebuilt, address;
        std::size_t from = 0;
        bool changed = false;
        while (scanner.Next(ref)) {
            html::DecodeCssValue(std::string_view(value).substr(ref.begin, ref.end - ref.begin),
                                 address);
            if (!RewriteAddress(address, 1))
                continue;
            rebuilt.append(value, from, ref.begin - from);
            html::AppendCssValue(rebuilt, address, ref.quote);
            from = ref.end;
            changed = true;
        }
        if (!changed)
            return false;
        rebuilt.append(value, from, std::string::npos);
        value.swap(rebuilt);
        return true;
    }
    default:
        return false;
    }
}

void CPageDownloader::WriteHtml(std::string_view page) {
    const bool parts = m_pJob && m_pJob->m_bRequisites;
    const bool images = m_pJob && m_pJob->m_bImage;
    html::CHtmlTokenizer tokenizer(page);
    html::CTag tag;
    std::string& value = m_scratch.value;
    std::string encoded;
    bool baseSeen = false;
    while (tokenizer.Next(tag)) {
        if (tag.isEnd)
            continue;
        for (const html::CAttribute& attr : tag.attributes) {
            if (!attr.hasValue)
                continue;
            int kind = RoleOf(tag, attr, page);
            // Without page parts, images still come with "image" on, as
            // the images of the page.
            if (!parts && images && kind == kPart && tag.NameIs("img"))
                kind = kImage;
            else if (!parts && images && kind == kPartSrcset && tag.NameIs("img"))
                kind = kImageSrcset;
            if (kind == kNone)
                continue;
            html::DecodeAttribute(attr.rawValue, value);
            if (kind == kBase) {
                // Only the first <base href> counts. In the copy it must not
                // send the rewritten links elsewhere: its value is emptied,
                // which makes the file's own address the base.
                if (baseSeen)
                    continue;
                baseSeen = true;
                SetBase(value);
                ReplaceRange(attr.valueBegin, attr.valueEnd, {});
                continue;
            }
            if (!RewriteValue(value, kind))
                continue;
            encoded.clear();
            html::AppendAttribute(encoded, value, attr.quote);
            ReplaceRange(attr.valueBegin, attr.valueEnd, encoded);
        }
        if (tag.hasRaw && tag.NameIs("style") && (parts || images))
            WriteCss(page.substr(tag.rawBegin, tag.rawEnd - tag.rawBegin), tag.rawBegin, parts);
    }
}

void CPageDownloader::WriteCss(std::string_view css, std::size_t offset, int part) {
    html::CCssScanner scanner(css);
    html::CCssRef ref;
    std::string address, encoded;
    while (scanner.Next(ref)) {
        html::DecodeCssValue(css.substr(ref.begin, ref.end - ref.begin), address);
        if (!RewriteAddress(address, part))
            continue;
        encoded.clear();
        html::AppendCssValue(encoded, address, ref.quote);
        ReplaceRange(offset + ref.begin, offset + ref.end, encoded);
    }
}

} // namespace pg
