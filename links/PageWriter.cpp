// Writing a fetched body: other files byte for byte, text pages piece by
// piece with every handled link value replaced, their links admitted on
// the way whether or not a file is written.

#include "fetch/PageDownloader.h"

#include "links/SitePath.h"

#include <cstring>

namespace pg {
namespace {

// Longest link value handled; longer ones stay in the page as they are.
constexpr std::size_t kMaxValue = 4160;

// The next byte of a small set at or after a position, before the
// terminator. Remembers its last answer, which holds for every position
// between where that search began and what it found, so that a page with
// many links and few delimiters is still read once.
class CNextOf {
public:
    explicit CNextOf(const char* set) : m_set(set) {}
    const char* From(const char* p) {
        if (m_from && p >= m_from && (!m_found || p <= m_found))
            return m_found;
        const char* q = p + std::strcspn(p, m_set);
        m_from = p;
        m_found = *q ? q : nullptr;
        return m_found;
    }

private:
    const char* m_set;
    const char* m_from = nullptr;
    const char* m_found = nullptr;
};

void WritePiece(std::FILE* file, const char* data, std::size_t length) {
    if (file && length)
        std::fwrite(data, length, 1, file);
}

} // namespace

int CPageDownloader::WritePage(char* body) {
    if (!body || m_nBytes < 1)
        return 0;
    const std::size_t length = static_cast<std::size_t>(m_nBytes - 1);
    const char* mark = body;

    if (m_bIsText && !m_bForeignPage) {
        std::string& value = m_scratch.value;
        std::string& replacement = m_scratch.replacement;
        CLinkScanState state;
        CNextOf quote("\"'"), equals("="), space(" ");
        int isLink = 0;
        const char* p = FindNextLink(body, "<a ", "<img ", &isLink, &state);
        while (p) {
            const char* next = nullptr;
            const bool quoted = isLink == 1 || IsQuotedValue(p + 3);
            const char* open = quoted ? quote.From(p) : equals.From(p);
            if (!open) {
                next = p + 1;
            } else {
                const char* start = open + 1;
                const char* close = quoted ? quote.From(start) : space.From(start);
                if (!close) {
                    if (!*start)
                        break; // the value would start at the terminator
                    next = start + 1;
                } else {
                    // A value quoted as \"...\" (inside a script string):
                    // the backslash before the closing quote belongs to
                    // the quoting, not to the address.
                    const char* valueEnd = close;
                    if (quoted && open > body && open[-1] == '\\' && valueEnd > start &&
                        valueEnd[-1] == '\\')
                        --valueEnd;
                    const std::size_t size = static_cast<std::size_t>(valueEnd - start);
                    if (size < kMaxValue) {
                        value.assign(start, size);
                        int link = isLink;
                        if (link == 1) {
                            // Archives keep their names: no ".htm" for them.
                            const std::size_t dot = value.rfind('.');
                            if (dot != std::string::npos) {
                                const std::string_view ext = std::string_view(value).substr(dot);
                                if (ext.size() == 4 && (sitepath::EndsNoCase(ext, ".rar") ||
                                                        sitepath::EndsNoCase(ext, ".zip")))
                                    link = 0;
                            }
                        }
                        AdmitLink(value, replacement, link);
                        if (m_pFile) {
                            WritePiece(m_pFile, mark, static_cast<std::size_t>(start - mark));
                            WritePiece(m_pFile, replacement.data(), replacement.size());
                            mark = valueEnd;
                        }
                    }
                    next = close + 1;
                }
            }
            p = FindNextLink(next, "<a ", "<img ", &isLink, &state);
        }
    }

    if (m_pFile)
        WritePiece(m_pFile, mark, length - static_cast<std::size_t>(mark - body));
    return 0;
}

} // namespace pg
