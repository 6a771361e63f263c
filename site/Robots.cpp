#include "site/Robots.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pg {
namespace {

// A site that asks for an hour between requests would keep the copy going
// for weeks; past this the run goes at this pace.
constexpr double kMaxCrawlDelay = 60;

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last + 1 - first);
}

bool Unreserved(unsigned char c) {
    return IsAsciiLetter(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// One spelling for a path and for a pattern, so that "%7Ea", "~a" and
// "%7ea" compare equal while "%2F" stays apart from "/": escapes of
// unreserved characters are undone, other escapes get upper-case digits,
// and bytes a URI cannot hold are escaped. lead, unless 0, comes first
// when s does not begin with it.
std::string Normalise(std::string_view s, char lead = 0) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() + 1);
    if (lead && (s.empty() || s.front() != lead))
        out += lead;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
            HexDigitValue(s[i + 2]) >= 0) {
            const auto byte =
                static_cast<unsigned char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
            if (Unreserved(byte)) {
                out.push_back(static_cast<char>(byte));
            } else {
                out.push_back('%');
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 15]);
            }
            i += 2;
        } else if (c <= 0x20 || c >= 0x7f) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Where needle first occurs in hay. glibc's memmem keeps its time near
// linear in the hay for any needle, where a plain search may compare the
// whole needle again at every byte.
std::size_t Find(std::string_view hay, std::string_view needle) {
    if (needle.empty())
        return 0;
    const void* at = ::memmem(hay.data(), hay.size(), needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data())
              : std::string_view::npos;
}

// Whether pattern ('*' any run of bytes, a final '$' the end) matches the
// start of path. Each piece between two '*' is placed where it first fits
// after the one before: a later place never helps the pieces after it, so
// nothing is ever tried twice, and a hostile file's patterns cost one
// search of the path each rather than one per byte of it.
bool Matches(std::string_view pattern, std::string_view path) {
    bool anchored = false;
    if (!pattern.empty() && pattern.back() == '$') {
        anchored = true;
        pattern.remove_suffix(1);
    }
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return anchored ? path == pattern : path.substr(0, pattern.size()) == pattern;
    const std::string_view head = pattern.substr(0, star);
    if (path.substr(0, head.size()) != head)
        return false;
    std::size_t at = head.size();
    for (;;) {
        const std::size_t from = star + 1;
        star = pattern.find('*', from);
        const std::string_view piece = pattern.substr(from, star - from);
        if (star == std::string_view::npos) {
            // The last piece: anywhere after at, or at the very end.
            if (anchored)
                return path.size() - at >= piece.size() &&
                       path.substr(path.size() - piece.size()) == piece;
            return piece.empty() || Find(path.substr(at), piece) != std::string_view::npos;
        }
        const std::size_t found = Find(path.substr(at), piece);
        if (found == std::string_view::npos)
            return false;
        at += found + piece.size();
    }
}

// The product token of a user-agent line's value: its leading letters,
// '_' and '-'.
std::string_view ProductToken(std::string_view value) {
    std::size_t n = 0;
    while (n < value.size() && (IsAsciiLetter(value[n]) || value[n] == '_' || value[n] == '-'))
        ++n;
    return value.substr(0, n);
}

} // namespace

CRobotsRules CRobotsRules::DisallowAll() {
    CRobotsRules r;
    r.m_rules.push_back({"/", false});
    return r;
}

CRobotsRules CRobotsRules::Unavailable(std::string why) {
    CRobotsRules r = DisallowAll();
    r.m_unavailable = std::move(why);
    return r;
}

CRobotsRules CRobotsRules::Parse(std::string_view text, std::string_view agent) {
    if (text.size() > kRobotsMaxBytes)
        text = text.substr(0, kRobotsMaxBytes);
    struct CGroup {
        bool ours = false, any = false;
        std::vector<CRule> rules;
        double delay = 0;
    };
    std::vector<CGroup> groups;
    bool agentLines = false; // the last line that counted was a user-agent
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        line = line.substr(0, line.find('#'));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (EqualsNoCase(key, "user-agent")) {
            if (!agentLines || groups.empty())
                groups.emplace_back();
            agentLines = true;
            if (value == "*")
                groups.back().any = true;
            else if (EqualsNoCase(ProductToken(value), agent))
                groups.back().ours = true;
            continue;
        }
        const bool allow = EqualsNoCase(key, "allow");
        if (allow || EqualsNoCase(key, "disallow")) {
            agentLines = false;
            if (groups.empty() || value.empty())
                continue; // rules before any group; an empty rule allows all
            std::string pattern = Normalise(value);
            if (pattern.front() != '/' && pattern.front() != '*')
                pattern.insert(pattern.begin(), '/');
            groups.back().rules.push_back({std::move(pattern), allow});
        } else if (EqualsNoCase(key, "crawl-delay")) {
            agentLines = false;
            if (groups.empty())
                continue;
            const std::string number(value);
            char* stop = nullptr;
            const double delay = std::strtod(number.c_str(), &stop);
            if (stop != number.c_str() && delay > 0)
                groups.back().delay = std::min(delay, kMaxCrawlDelay);
        }
        // Sitemap and other lines neither end a group nor begin one.
    }
    // Our own groups, all of them; the '*' groups only when none names us.
    const bool named =
        std::any_of(groups.begin(), groups.end(), [](const CGroup& g) { return g.ours; });
    CRobotsRules rules;
    for (CGroup& g : groups) {
        if (named ? !g.ours : !g.any)
            continue;
        for (CRule& r : g.rules)
            rules.m_rules.push_back(std::move(r));
        rules.m_crawlDelay = std::max(rules.m_crawlDelay, g.delay);
    }
    return rules;
}

bool CRobotsRules::Allowed(std::string_view path) const {
    if (m_rules.empty())
        return true;
    const std::string target = Normalise(path, '/');
    // The rules themselves may always be read.
    if (target == "/robots.txt")
        return true;
    std::size_t best = 0;
    bool allowed = true;
    bool any = false;
    for (const CRule& r : m_rules) {
        if (!Matches(r.pattern, target))
            continue;
        const std::size_t length = r.pattern.size();
        if (!any || length > best) {
            allowed = r.allow;
            best = length;
            any = true;
        } else if (length == best && r.allow) {
            allowed = true; // a tie goes to Allow
        }
    }
    return allowed;
}

bool RobotsRefuses(const CRobotsRules* rules, std::string_view address) {
    if (!rules || rules->AllowsAll())
        return false;
    return !rules->Allowed(address.substr(0, address.find('#')));
}

std::shared_ptr<const CRobotsRules> CRobotsCache::Rules(const std::string& origin,
                                                        const Fetcher& fetch) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        CEntry& e = m_entries[origin];
        if (e.rules)
            return e.rules;
        if (!e.fetching)
            break;
        m_answered.wait(lock);
    }
    m_entries[origin].fetching = true;
    lock.unlock();
    std::shared_ptr<const CRobotsRules> rules;
    try {
        rules = fetch();
    } catch (...) {
        rules = nullptr;
    }
    lock.lock();
    CEntry& e = m_entries[origin];
    e.fetching = false;
    e.rules = rules; // null: a later fetch asks again
    m_answered.notify_all();
    return rules;
}

std::shared_ptr<const CRobotsRules> CRobotsCache::Known(const std::string& origin) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(origin);
    return it == m_entries.end() ? nullptr : it->second.rules;
}

} // namespace pg
