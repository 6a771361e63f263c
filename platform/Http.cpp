// The HTTP client over libcurl's multi interface. One thread of this layer
// runs every transfer of the process in one multi handle, so the requests of
// all workers to one host can share a connection (streams of one HTTP/2
// connection, or keep-alive HTTP/1.1 connections taken in turn), and the
// connection, TLS session and DNS caches serve every caller. A caller's send
// or read waits for what that thread's callbacks hand over (the final
// response's headers, or some body bytes) and is asked every poll whether to
// give up.
//
// A transfer holds at most kMaxBuffered body bytes that its reader has not
// taken; past that it is paused, so the server's flow control (or TCP's)
// keeps the rest until the reader has caught up.
#include "platform/Http.h"

#include "platform/ContentDecoder.h"
#include "platform/Text.h"
#include "platform/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pg {
namespace {

constexpr long kMaxRedirects = 10;
constexpr auto kPoll = std::chrono::milliseconds(200);
// Idle connections kept for reuse, all hosts together: the site and the few
// other hosts whose images its pages pull in, for each worker.
constexpr long kMaxConnections = 32;
// Connections open at once to one host: a run keeps five requests in
// flight over HTTP/1.1, and over HTTP/2 more than a connection carries (the
// server says how many) wait for a stream rather than open connections
// without end.
constexpr long kMaxHostConnections = 5;
// Body bytes a transfer holds for a reader that is behind, and the level it
// must come down to before the transfer goes on.
constexpr std::size_t kMaxBuffered = 256 * 1024;
constexpr std::size_t kResumeAt = kMaxBuffered / 2;
// Raw bytes of a compressed body taken from its transfer at a time.
constexpr std::size_t kRawPiece = 16 * 1024;
// Of a compressed body, the raw bytes that may come without a decoded byte
// from them: far more than any real stream's headers and empty blocks.
constexpr std::size_t kMaxFruitless = 1 << 20;
// How long the transfer thread sleeps when nothing at all happens (curl's
// own timers and every new request wake it sooner), and the longest a
// caller running its own transfer waits for curl at a time.
constexpr int kIdleMilliseconds = 1000;
// The most of a response's Content-Encoding lines that is kept: far more
// than any list of codings that is decoded.
constexpr std::size_t kMaxCodingsText = 256;

// What a failed transfer comes to, in words a log reader knows.
std::string FailureReason(CURLcode code, const char* detail) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return "connection refused";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "proxy not found";
    case CURLE_OPERATION_TIMEDOUT:
        return std::strstr(detail, "too slow") ? "transfer too slow" : "timed out";
    case CURLE_PARTIAL_FILE:
        return "body shorter than its length";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return std::strstr(detail, "too large") ? "header too large" : "connection reset";
    case CURLE_BAD_CONTENT_ENCODING:
        return "bad content encoding";
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "redirect refused";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return std::string("TLS error: ") + (*detail ? detail : curl_easy_strerror(code));
    default:
        return *detail ? detail : curl_easy_strerror(code);
    }
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
            throw CHttpException("libcurl could not be initialised");
    });
}

// Sent when no User-Agent was set: the program and its version, so that a
// site's owner can tell this copier (and which of its releases) in a log.
constexpr const char* kDefaultUserAgent = "Pagegatherer/" PG_VERSION;

// The cookies of a Netscape cookies.txt file, each a line of the file, by
// their domain (lower case, without a leading '.'), in the file's order.
// Each cookie (domain, path, name) is kept once, the last of its lines, and
// a domain keeps its last kBrowserCookiesPerDomain cookies, as a browser
// would. What is left out is not told of: this layer has no log. Lines of
// another form (fewer than six fields) and '#' comments are skipped; a
// "#HttpOnly_" line is a cookie. A file that cannot be read gives none.
constexpr std::size_t kBrowserCookiesPerDomain = 180;
using CookiesByDomain = std::unordered_map<std::string, std::vector<std::string>>;

CookiesByDomain ReadCookiesFile(const std::string& path) {
    struct Cookie {
        std::string line;
        std::string domain;
        std::string key; // domain, path and name
    };
    std::vector<Cookie> cookies;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string_view rest = line;
        if (StartsWithNoCase(rest, "#HttpOnly_"))
            rest.remove_prefix(10);
        else if (rest.empty() || rest.front() == '#')
            continue;
        std::string_view fields[7];
        std::size_t count = 0;
        for (; count < 7 && !rest.empty(); ++count) {
            const std::size_t tab =
                count < 6 ? std::min(rest.find('\t'), rest.size()) : rest.size();
            fields[count] = rest.substr(0, tab);
            rest.remove_prefix(std::min(tab + 1, rest.size()));
        }
        if (count < 6)
            continue;
        std::string_view domain = fields[0];
        if (!domain.empty() && domain.front() == '.')
            domain.remove_prefix(1);
        Cookie c;
        c.domain = domain;
        AsciiLowerInPlace(c.domain);
        c.key.append(c.domain).append(1, '\t').append(fields[2]).append(1, '\t').append(fields[5]);
        c.line = std::move(line);
        cookies.push_back(std::move(c));
    }
    // From the end: the last line of a cookie and the last cookies of a
    // domain are the ones kept.
    std::unordered_set<std::string_view> seen;
    CookiesByDomain byDomain;
    for (auto it = cookies.rbegin(); it != cookies.rend(); ++it) {
        if (!seen.insert(it->key).second)
            continue;
        std::vector<std::string>& lines = byDomain[it->domain];
        if (lines.size() < kBrowserCookiesPerDomain)
            lines.push_back(std::move(it->line));
    }
    for (auto& [domain, lines] : byDomain)
        std::reverse(lines.begin(), lines.end());
    return byDomain;
}

// The host of an address, in lower case, without an IPv6 literal's
// brackets; "" when it has none.
std::string HostOf(const std::string& url) {
    std::string host;
    if (CURLU* u = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK)
            host = part;
        curl_free(part);
        curl_url_cleanup(u);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    AsciiLowerInPlace(host);
    return host;
}

// The value of a header line, without the blanks around it.
std::string_view HeaderValue(std::string_view line) {
    std::string_view value = line.substr(std::min(line.find(':'), line.size() - 1) + 1);
    const auto first = value.find_first_not_of(" \t\r\n");
    const auto last = value.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view()
                                           : value.substr(first, last + 1 - first);
}

// The address a Location names, read against the address it came from;
// the text as it is when it is no address at all.
std::string Resolve(const char* base, const std::string& location) {
    std::string target = location;
    if (CURLU* url = curl_url()) {
        char* full = nullptr;
        if ((!base || curl_url_set(url, CURLUPART_URL, base, 0) == CURLUE_OK) &&
            curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                CURLUE_OK &&
            curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK)
            target = full;
        curl_free(full);
        curl_url_cleanup(url);
    }
    return target;
}

int VersionNumber(long curlVersion) {
    switch (curlVersion) {
    case CURL_HTTP_VERSION_1_0:
        return 10;
    case CURL_HTTP_VERSION_1_1:
        return 11;
    case CURL_HTTP_VERSION_2_0:
        return 20;
    case CURL_HTTP_VERSION_3:
        return 30;
    default:
        return 0;
    }
}

bool NeedsEscape(unsigned char c) {
    return c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

// The request target of object: rooted, without a fragment, and with every
// byte that a request line cannot carry as %XX. Escapes already present stay.
std::string RequestTarget(std::string_view object) {
    object = object.substr(0, object.find('#'));
    static const char kHex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(object.size() + 1);
    if (object.empty() || object.front() != '/')
        target.push_back('/');
    for (char ch : object) {
        auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            target.push_back('%');
            target.push_back(kHex[c >> 4]);
            target.push_back(kHex[c & 15]);
        } else {
            target.push_back(ch);
        }
    }
    return target;
}

// A host name that cannot change the meaning of the address it is put in.
bool PlainServer(std::string_view server) {
    if (server.empty())
        return false;
    return std::none_of(server.begin(), server.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7f || std::strchr("/?#@\\[]", c) != nullptr;
    });
}

bool IsFollowedRedirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The heads of one exchange as they went over the wire, for a request
// that keeps them. A head that grew past its cap is dropped for good
// (cut), so that a hostile server cannot make it grow without bound.
struct Exchange {
    std::string request, response, ip;
    bool requestCut = false, responseCut = false;
};

void AppendCapped(std::string& head, bool& cut, std::string_view data) {
    if (cut)
        return;
    if (head.size() + data.size() > CHttpFile::kMaxKeptHead) {
        std::string().swap(head);
        cut = true;
        return;
    }
    head.append(data);
}

// The usual reason phrase of each status code that has one.
constexpr std::pair<int, const char*> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

// A status line (without its line end) as HTTP/1.1 would carry it: curl
// writes an HTTP/2 or HTTP/3 answer's as "HTTP/2 200", with no reason, a
// form that readers of HTTP/1.x heads do not take.
std::string AsHttp1StatusLine(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || StartsWithNoCase(line, "http/1."))
        return std::string(line);
    std::string_view code = line.substr(space + 1);
    code = code.substr(0, code.find(' '));
    int number = 0;
    if (code.size() == 3 &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        number = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    std::string status = "HTTP/1.1 ";
    status.append(code).append(1, ' ').append(HttpReasonPhrase(number));
    return status;
}

// host[:port] of an address, as a Host line names it; "" when it has none.
std::string AuthorityOf(const std::string& url) {
    std::string authority;
    if (CURLU* u = curl_url()) {
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            authority = host;
            if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port)
                authority.append(1, ':').append(port);
        }
        curl_free(host);
        curl_free(port);
        curl_url_cleanup(u);
    }
    return authority;
}

// A request's head as HTTP/1.1 would carry it: curl shows one it sent
// over HTTP/2 with "HTTP/2" in its request line, which readers of HTTP/1.x
// heads do not take, and the host goes as :authority there, which a Host
// line stands for here when curl shows none.
void MakeHttp1RequestHead(std::string& head, const std::string& url) {
    const std::size_t end = head.find("\r\n");
    if (end == std::string::npos)
        return;
    const std::size_t space = head.rfind(' ', end);
    if (space != std::string::npos &&
        !StartsWithNoCase(std::string_view(head).substr(space + 1, end - space - 1), "http/1."))
        head.replace(space + 1, end - space - 1, "HTTP/1.1");
    std::string lower = head;
    AsciiLowerInPlace(lower);
    if (lower.find("\r\nhost:") == std::string::npos) {
        const std::string authority = AuthorityOf(url);
        if (!authority.empty())
            head.insert(head.find("\r\n") + 2, "Host: " + authority + "\r\n");
    }
}

// A word that a caller sleeps on until the transfer thread raises it, with
// the futex itself: a condition variable's waiter takes its mutex back
// marked as contended, and the next unlock makes a third system call per
// request to wake nobody.
class CSignal {
public:
    std::uint32_t Value() const { return m_value.load(); }
    void Raise() {
        m_value.fetch_add(1);
        if (m_sleeping.load())
            syscall(SYS_futex, &m_value, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
    // Returns once the value differs from seen, after timeout, or sooner.
    void WaitFor(std::uint32_t seen, std::chrono::nanoseconds timeout) {
        const auto ns = timeout.count();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        m_sleeping.store(true);
        syscall(SYS_futex, &m_value, FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
        m_sleeping.store(false);
    }

private:
    static_assert(sizeof(std::atomic<std::uint32_t>) == 4 &&
                  std::atomic<std::uint32_t>::is_always_lock_free);
    std::atomic<std::uint32_t> m_value{0};
    std::atomic<bool> m_sleeping{false};
};

// One request as the caller and the runner of its transfer share it.
struct Transfer : std::enable_shared_from_this<Transfer> {
    // Set by the caller before the transfer starts.
    std::string url;
    // Whose request it is: its options, and the share that its cookies,
    // DNS answers and TLS sessions go to.
    std::shared_ptr<const CHttpClient> client;
    std::string userAgent;
    // Header lines sent besides curl's own, and curl's list of them.
    std::vector<std::string> extraHeaders;
    curl_slist* headerList = nullptr;

    // The runner's own.
    CURL* easy = nullptr; // while the transfer is in the multi handle
    // The transfers whose callers are told at the end of this round of
    // curl's work, so that a small response wakes its caller once, whole.
    std::vector<std::shared_ptr<Transfer>>* touched = nullptr;
    bool isTouched = false;
    // Of the response being received: its Content-Encoding (the values of
    // every such line, joined); its first Location.
    std::string codings;
    std::string location;
    std::string etag, lastModified, retryAfter;
    char errorText[CURL_ERROR_SIZE] = {};
    // Set by the caller when the request keeps its exchange; the runner's
    // own then, until the final response's headers hand it over.
    std::unique_ptr<Exchange> exchange;

    // Under mutex; signal is raised at the end of each round that changed it.
    std::mutex mutex;
    CSignal signal;
    bool headersDone = false; // the final response's headers have all arrived
    bool done = false;        // the transfer has ended
    bool paused = false;      // curl holds body bytes until a Resume
    std::string failure;      // why it ended, when it failed
    bool streamReset = false; // the server reset the request's HTTP/2 stream
    // Body bytes received and not yet read: body[bodyPos, size).
    std::string body;
    std::size_t bodyPos = 0;
    long status = 0;
    std::int64_t length = 0;
    std::string contentType;
    std::string redirect; // where a redirect response points
    int version = 0;
    double waited = -1; // seconds from the request sent to the first byte
    // The final response's validators, Retry-After and Content-Encoding,
    // as sent.
    std::string finalEtag, finalLastModified, finalRetryAfter, finalCodings;
    std::unique_ptr<Exchange> finalExchange; // when kept

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { curl_slist_free_all(headerList); }

    std::size_t Waiting() const { return body.size() - bodyPos; }
    const CHttpOptions& Options() const { return client->Options(); }
    bool UsesCookies() const { return !Options().cookieFile.empty(); }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        try {
            static_cast<Transfer*>(user)->Header(std::string_view(data, size * count));
        } catch (...) {
            return 0; // curl ends the transfer with a write error
        }
        return size * count;
    }

    static int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
        auto* t = static_cast<Transfer*>(user);
        if (type != CURLINFO_HEADER_OUT || !t->exchange)
            return 0;
        try {
            Exchange& x = *t->exchange;
            // A head comes in one piece or more; a request sent again (on a
            // fresh connection, after a proxy's CONNECT) starts a new one.
            if (!x.requestCut && x.request.ends_with("\r\n\r\n"))
                x.request.clear();
            AppendCapped(x.request, x.requestCut, std::string_view(data, size));
        } catch (...) {
            t->exchange.reset(); // out of memory: nothing kept
        }
        return 0;
    }

    // Keeps a line of the response's head: only the last head's, with
    // CRLF line ends.
    void KeepResponseLine(std::string_view line) {
        Exchange& x = *exchange;
        const bool statusLine = StartsWithNoCase(line, "http/");
        if (statusLine) {
            x.response.clear();
            x.responseCut = false;
        }
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (statusLine)
            AppendCapped(x.response, x.responseCut, AsHttp1StatusLine(line));
        else
            AppendCapped(x.response, x.responseCut, line);
        AppendCapped(x.response, x.responseCut, "\r\n");
    }

    void Header(std::string_view line) {
        if (exchange)
            KeepResponseLine(line);
        if (StartsWithNoCase(line, "http/")) {
            codings.clear();
            location.clear();
            etag.clear();
            lastModified.clear();
            retryAfter.clear();
        } else if (StartsWithNoCase(line, "etag:")) {
            etag = HeaderValue(line);
        } else if (StartsWithNoCase(line, "last-modified:")) {
            lastModified = HeaderValue(line);
        } else if (StartsWithNoCase(line, "retry-after:")) {
            retryAfter = HeaderValue(line);
        } else if (StartsWithNoCase(line, "content-encoding:")) {
            std::string_view value = HeaderValue(line);
            if (!value.empty() && codings.size() < kMaxCodingsText)
                codings.append(codings.empty() ? "" : ", ").append(value);
        } else if (StartsWithNoCase(line, "location:")) {
            if (location.empty())
                location = HeaderValue(line);
        } else if (line == "\r\n" || line == "\n") {
            // The end of a header block: the final one unless it is an
            // interim response.
            long code = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200)
                Publish(code);
        }
    }

    void Publish(long code) {
        curl_off_t announced = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        // curl knows where a redirect points only once its body has come.
        std::string target;
        if (IsFollowedRedirect(code) && !location.empty()) {
            char* base = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &base);
            target = Resolve(base, location);
        }
        long httpVersion = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &httpVersion);
        // From the request going out (its connection ready) to the first
        // byte of the answer: the server's pace, not the caller's.
        curl_off_t sent = 0, firstByte = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sent);
        curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        std::unique_ptr<Exchange> kept = std::move(exchange);
        if (kept) {
            char* ip = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
            kept->ip = ip ? ip : "";
            if (!kept->requestCut)
                MakeHttp1RequestHead(kept->request, url);
        }
        {
            std::lock_guard lock(mutex);
            status = code;
            waited = firstByte > 0 && firstByte >= sent
                         ? static_cast<double>(firstByte - sent) / 1e6
                         : -1;
            // The length of a compressed body says nothing of what it
            // decodes to.
            const bool encoded = !codings.empty() && !EqualsNoCase(codings, "identity");
            length = announced > 0 && !encoded ? static_cast<std::int64_t>(announced) : 0;
            contentType = type ? type : "";
            redirect = std::move(target);
            version = VersionNumber(httpVersion);
            finalEtag = etag;
            finalLastModified = lastModified;
            finalRetryAfter = retryAfter;
            finalCodings = codings;
            if (kept)
                finalExchange = std::move(kept);
            headersDone = true;
        }
        Touch();
    }

    void Touch() {
        if (!isTouched && touched) {
            touched->push_back(shared_from_this());
            isTouched = true;
        }
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        {
            std::lock_guard lock(t->mutex);
            if (t->Waiting() >= kMaxBuffered) {
                t->paused = true;
                return CURL_WRITEFUNC_PAUSE; // the same bytes come again on resume
            }
            if (t->bodyPos == t->body.size()) {
                t->body.clear();
                t->bodyPos = 0;
            } else if (t->bodyPos >= 65536 && t->bodyPos >= t->Waiting()) {
                t->body.erase(0, t->bodyPos);
                t->bodyPos = 0;
            }
            try {
                t->body.append(data, n);
            } catch (...) {
                return 0;
            }
            t->headersDone = true;
        }
        try {
            t->Touch();
        } catch (...) {
            return 0;
        }
        return n;
    }
};

} // namespace

// What the requests of one client share, whichever thread runs them: DNS
// answers, TLS sessions and one cookie jar, as one browser would keep.
struct CHttpClient::CShared {
    CShared() {
        GlobalInit();
        m_share = curl_share_init();
        if (!m_share)
            throw CHttpException("out of memory");
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CShared::Lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CShared::Unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, static_cast<void*>(this));
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        // A cookies file's cookies go into the jar once, and a cookie an
        // answer sets goes with the next request of any worker. It is used
        // only while a cookies file is set.
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    // The runners let go of every handle linked to the share before the
    // last reference to its client goes.
    ~CShared() { curl_share_cleanup(m_share); }
    CShared(const CShared&) = delete;
    CShared& operator=(const CShared&) = delete;

    CURLSH* Handle() const { return m_share; }

    // Puts into the jar, through e (a handle that uses the share), the
    // cookies of cookieFile that may go to the host of url: those of its
    // domain and of each domain above it, each domain's once. A domain
    // fed again for another host would put back the file's old values of
    // cookies that an answer has changed since. libcurl looks
    // through the jar for a cookie that a new one replaces, and through all
    // of it for expired ones, at every cookie it takes: the whole file at
    // once would cost time with the square of its size. Called only on the
    // shared runner's thread, which runs every transfer that uses cookies.
    void FeedCookies(CURL* e, const std::string& cookieFile, const std::string& url) {
        if (!m_cookiesRead) {
            m_cookiesRead = true;
            m_cookies = ReadCookiesFile(cookieFile);
        }
        const std::string host = HostOf(url);
        if (host.empty())
            return;
        for (std::string_view domain = host;;) {
            auto [fed, first] = m_fedDomains.emplace(domain);
            if (!first)
                break; // and every domain above it with it
            if (auto it = m_cookies.find(*fed); it != m_cookies.end()) {
                for (const std::string& line : it->second)
                    curl_easy_setopt(e, CURLOPT_COOKIELIST, line.c_str());
            }
            const std::size_t dot = domain.find('.');
            if (dot == std::string_view::npos)
                break;
            domain.remove_prefix(dot + 1);
        }
    }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CShared*>(user)->m_locks[static_cast<std::size_t>(data) % kLockKinds].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CShared*>(user)->m_locks[static_cast<std::size_t>(data) % kLockKinds].unlock();
    }

    static constexpr std::size_t kLockKinds = CURL_LOCK_DATA_LAST;
    CURLSH* m_share = nullptr;
    std::mutex m_locks[kLockKinds];
    // The shared runner's own: whether the cookies file was read, its
    // cookies, and the domains whose cookies are in the jar.
    bool m_cookiesRead = false;
    CookiesByDomain m_cookies;
    std::unordered_set<std::string> m_fedDomains;
};

namespace {

// Runs transfers and owns their curl handles. The shared one has a thread
// of its own that callers post to: https transfers of all workers go
// there, so that their requests to one host share an HTTP/2 connection.
// A thread's local one has no thread: a plain http transfer, which cannot
// be multiplexed, runs on its caller's thread while the caller waits for
// it, and no thread has to wake another for each answer.
class TransferRunner {
public:
    static TransferRunner& Get() {
        // Never destroyed: a worker still waiting on a transfer while the
        // process ends must not find it gone.
        static TransferRunner* const instance = new TransferRunner(true);
        return *instance;
    }
    static TransferRunner& Local() {
        thread_local TransferRunner local(false);
        return local;
    }
    // The driver for a transfer. One with cookies goes to the shared one
    // too: the jar reads the cookies file as that transfer starts, which
    // another thread's could overtake.
    static TransferRunner& For(const Transfer& t) {
        return StartsWithNoCase(t.url, "http:") && !t.UsesCookies() ? Local() : Get();
    }

    ~TransferRunner() {
        // Only a local one ends, with its thread; its caller's requests
        // ended before.
        for (auto& [raw, t] : m_live) {
            curl_multi_remove_handle(m_multi, t->easy);
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
        }
        for (CURL* e : m_idle)
            curl_easy_cleanup(e);
        curl_multi_cleanup(m_multi);
        // Only now that no handle is left may a client's share go.
        m_clientOf.clear();
    }

    bool Threaded() const { return m_threaded; }

    void Start(std::shared_ptr<Transfer> t) {
        if (m_threaded)
            Post(Op::Start, std::move(t));
        else
            Begin(t);
    }
    // Cuts off a transfer that has not ended.
    void Cancel(std::shared_ptr<Transfer> t) {
        if (m_threaded)
            Post(Op::Cancel, std::move(t));
        else if (t->easy)
            Drop(*t);
    }
    // Lets a paused transfer go on.
    void Resume(std::shared_ptr<Transfer> t) {
        if (m_threaded) {
            Post(Op::Resume, std::move(t));
        } else if (t->easy) {
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
            Tell();
        }
    }

    // A local one's work for a caller waiting on t: runs curl, and waits
    // up to timeout for a socket or timer when t has not changed since
    // the caller saw seen.
    void Pump(const Transfer& t, std::uint32_t seen, std::chrono::nanoseconds timeout) {
        Step();
        if (t.signal.Value() != seen)
            return;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
        curl_multi_poll(m_multi, nullptr, 0,
                        static_cast<int>(std::clamp<long long>(ms, 1, kIdleMilliseconds)), nullptr);
        Step();
    }

private:
    enum class Op { Start, Cancel, Resume };

    explicit TransferRunner(bool threaded) : m_threaded(threaded) {
        GlobalInit();
        m_multi = curl_multi_init();
        if (!m_multi)
            throw CHttpException("out of memory");
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kMaxConnections);
        // A run may keep up to 256 requests in flight on one HTTP/2
        // connection (its own window decides how many); curl's own cap of
        // 100 would otherwise open a second connection past it.
        curl_multi_setopt(m_multi, CURLMOPT_MAX_CONCURRENT_STREAMS, 256L);
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
        if (!threaded)
            return;
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::exception&) {
            throw CHttpException("no thread for the transfers");
        }
    }

    void Post(Op op, std::shared_ptr<Transfer> t) {
        bool wake = false;
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.emplace_back(op, std::move(t));
            wake = m_sleeping;
            m_sleeping = false;
        }
        if (wake)
            curl_multi_wakeup(m_multi);
    }

    void Run() {
        for (;;) {
            Step();
            Sleep();
        }
    }

    void Step() noexcept {
        try {
            Round();
        } catch (...) {
            // Out of memory in the middle of a round: what changed is
            // still told, and a caller left waiting gives up at a poll.
            m_ops.clear();
        }
        Tell();
    }

    // Runs the posted requests and curl's work of the moment.
    void Round() {
        {
            std::lock_guard lock(m_queueMutex);
            m_ops.swap(m_queue);
        }
        for (auto& [op, t] : m_ops) {
            switch (op) {
            case Op::Start:
                Begin(t);
                break;
            case Op::Cancel:
                if (t->easy)
                    Drop(*t);
                break;
            case Op::Resume:
                if (t->easy)
                    curl_easy_pause(t->easy, CURLPAUSE_CONT);
                break;
            }
        }
        m_ops.clear();
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            char* owner = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
            if (owner)
                End(*reinterpret_cast<Transfer*>(owner), msg->data.result, "");
        }
    }

    // Wakes the callers of the transfers that changed in the round.
    void Tell() noexcept {
        for (const std::shared_ptr<Transfer>& t : m_touched) {
            t->isTouched = false;
            t->signal.Raise();
        }
        m_touched.clear();
    }

    // Waits for a socket, a timer of curl's or a post, unless a post is
    // already there.
    void Sleep() {
        {
            std::lock_guard lock(m_queueMutex);
            if (!m_queue.empty())
                return;
            m_sleeping = true;
        }
        curl_multi_poll(m_multi, nullptr, 0, kIdleMilliseconds, nullptr);
        std::lock_guard lock(m_queueMutex);
        m_sleeping = false;
    }

    void Begin(const std::shared_ptr<Transfer>& t) {
        CURL* e = nullptr;
        if (!m_idle.empty()) {
            e = m_idle.back();
            m_idle.pop_back();
        } else {
            e = curl_easy_init();
            if (!e) {
                End(*t, CURLE_OUT_OF_MEMORY, "out of memory");
                return;
            }
        }
        try {
            Link(e, t->client);
        } catch (...) {
            curl_easy_cleanup(e);
            End(*t, CURLE_OUT_OF_MEMORY, "out of memory");
            return;
        }
        Configure(e, *t);
        try {
            m_live.emplace(t.get(), t);
        } catch (...) {
            GiveBack(e, t->UsesCookies());
            End(*t, CURLE_OUT_OF_MEMORY, "out of memory");
            return;
        }
        t->easy = e;
        CURLMcode added = curl_multi_add_handle(m_multi, e);
        if (added != CURLM_OK) {
            t->easy = nullptr;
            m_live.erase(t.get());
            GiveBack(e, t->UsesCookies());
            End(*t, CURLE_FAILED_INIT, curl_multi_strerror(added));
        }
    }

    // Links e to the share of client, unless it is linked to it already: a
    // handle keeps its share through curl_easy_reset, and the client stays
    // alive while a handle is linked to its share. Throws bad_alloc.
    void Link(CURL* e, const std::shared_ptr<const CHttpClient>& client) {
        std::shared_ptr<const CHttpClient>& linked = m_clientOf[e];
        if (linked == client)
            return;
        curl_easy_setopt(e, CURLOPT_SHARE, client->Shared().Handle());
        linked = client;
    }

    void Configure(CURL* e, Transfer& t) {
        t.touched = &m_touched;
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed by SendRequest, one at a time, so that the
        // caller can refuse one that leaves the site.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, t.userAgent.c_str());
        if (!t.extraHeaders.empty() && !t.headerList) {
            for (const std::string& h : t.extraHeaders)
                if (curl_slist* grown = curl_slist_append(t.headerList, h.c_str()))
                    t.headerList = grown;
        }
        if (t.headerList)
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        if (t.UsesCookies()) {
            // The file's cookies for the host go into the shared jar before
            // the first transfer to it; "" turns the cookie engine on for
            // this transfer without a read of its own.
            CHttpClient::CShared& shared = t.client->Shared();
            curl_easy_setopt(e, CURLOPT_SHARE, shared.Handle()); // links the jar again
            shared.FeedCookies(e, t.Options().cookieFile, t.url);
            curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
        }
        // Bodies come as they were sent and CHttpFile::Read decodes them,
        // as a stream that a cut or a bomb cannot get past.
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // A request that finds a connection to its host still being opened
        // waits to learn whether it may share it, rather than open its own.
        if (StartsWithNoCase(t.url, "https:"))
            curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
        const CHttpOptions& options = t.Options();
        if (!options.caFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(&t));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(&t));
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void*>(&t));
        if (t.exchange) {
            // The request's head as sent is told only to a debug function.
            curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
            curl_easy_setopt(e, CURLOPT_DEBUGDATA, static_cast<void*>(&t));
            curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
        }
        const CHttpTimeouts& limits = options.timeouts;
        if (limits.connectSeconds > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectSeconds));
        // libcurl keeps one speed limit: the slow one (which a silent
        // server trips as well), unless the stall time is the shorter.
        if (limits.slowSeconds > 0 && limits.slowBytesPerSecond > 0 &&
            (limits.stallSeconds <= 0 || limits.slowSeconds <= limits.stallSeconds)) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT,
                             static_cast<long>(limits.slowBytesPerSecond));
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.slowSeconds));
        } else if (limits.stallSeconds > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallSeconds));
        }
    }

    // Takes a handle that is in no multi handle. Its options, which point
    // into the transfer that used it, are dropped at once.
    void GiveBack(CURL* e, bool cookies) noexcept {
        if (cookies) {
            // The reset would lose the cookie file's name that libcurl keeps
            // in a list of its own without freeing it; this frees it, and
            // also lets go of the jar, which the next use of cookies links
            // again.
            curl_easy_setopt(e, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
        }
        curl_easy_reset(e);
        try {
            m_idle.push_back(e);
        } catch (...) {
            curl_easy_cleanup(e);
            m_clientOf.erase(e);
        }
    }

    // Takes the transfer out of the multi handle. One that has not ended is
    // cut off: an HTTP/2 stream is reset, an HTTP/1.1 connection closed.
    void Drop(Transfer& t) noexcept {
        curl_multi_remove_handle(m_multi, t.easy);
        GiveBack(t.easy, t.UsesCookies());
        t.easy = nullptr;
        m_live.erase(&t); // may be the last owner
    }

    // Ends the transfer and tells the caller how.
    void End(Transfer& t, CURLcode result, const char* why) {
        std::string failure;
        if (*why)
            failure = why;
        else if (result != CURLE_OK)
            failure = FailureReason(result, t.errorText);
        std::shared_ptr<Transfer> keep;
        if (auto it = m_live.find(&t); it != m_live.end())
            keep = it->second;
        if (t.easy)
            Drop(t);
        {
            std::lock_guard lock(t.mutex);
            t.done = true;
            t.failure = std::move(failure);
            t.streamReset = result == CURLE_HTTP2_STREAM;
        }
        try {
            t.Touch();
        } catch (...) {
            t.signal.Raise();
            return;
        }
        if (!t.touched)
            t.signal.Raise(); // it never started
    }

    const bool m_threaded;
    CURLM* m_multi = nullptr;
    std::mutex m_queueMutex;
    std::vector<std::pair<Op, std::shared_ptr<Transfer>>> m_queue; // under m_queueMutex
    bool m_sleeping = false;                                       // under m_queueMutex
    // The runner's own.
    std::vector<std::pair<Op, std::shared_ptr<Transfer>>> m_ops;
    std::unordered_map<Transfer*, std::shared_ptr<Transfer>> m_live;
    std::vector<std::shared_ptr<Transfer>> m_touched;
    std::vector<CURL*> m_idle;
    // The client whose share each handle is linked to.
    std::unordered_map<CURL*, std::shared_ptr<const CHttpClient>> m_clientOf;
};

} // namespace

bool HoldsControl(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7f;
    });
}

struct CHttpFile::Impl {
    std::string url;      // "" when the address cannot be sent
    std::string urlFault; // why, when url is ""
    std::function<bool()> shouldAbandon;
    std::function<bool(const std::string&)> acceptRedirect;
    std::int64_t bodyCap = kDefaultBodyCap;
    std::vector<std::string> extraHeaders;
    std::shared_ptr<const CHttpClient> client;

    std::shared_ptr<Transfer> transfer; // from the send until Close
    TransferRunner* driver = nullptr;   // what runs it
    bool sent = false;
    bool closed = false;
    std::string failure; // why the request failed, once it has
    bool streamReset = false;

    long status = 0;
    std::int64_t length = 0;
    std::string contentType;
    int version = 0;
    double waited = -1;
    std::string etag, lastModified, retryAfter;

    // A body sent with a Content-Encoding: its codings as sent, and once
    // its first bytes have come, their decoder and the raw bytes taken from
    // the transfer and not yet decoded (raw[rawPos, rawEnd)).
    std::string codings;
    std::unique_ptr<CContentDecoder> decoder;
    std::unique_ptr<char[]> raw;
    std::size_t rawPos = 0, rawEnd = 0;
    std::int64_t decoded = 0;
    bool passThrough = false;

    bool keepExchange = false;
    std::unique_ptr<Exchange> exchange; // of the final response, when kept

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { Detach(); }

    void Start() {
        if (url.empty())
            throw CHttpException(urlFault);
        auto t = std::make_shared<Transfer>();
        t->url = url;
        t->extraHeaders = extraHeaders;
        t->client = client;
        exchange.reset();
        if (keepExchange)
            t->exchange = std::make_unique<Exchange>();
        const std::string& agent = client->Options().userAgent;
        t->userAgent = agent.empty() ? kDefaultUserAgent : agent;
        // A line break would end the header and start one of the value's
        // choosing; no other control byte belongs in a header either.
        if (HoldsControl(t->userAgent) ||
            std::any_of(t->extraHeaders.begin(), t->extraHeaders.end(), HoldsControl))
            throw CHttpException("header value holds a control character");
        driver = &TransferRunner::For(*t);
        transfer = t;
        driver->Start(std::move(t));
    }

    // Lets go of the transfer; one that has not ended is cut off.
    void Detach() noexcept {
        if (!transfer)
            return;
        bool ended;
        {
            std::lock_guard lock(transfer->mutex);
            ended = transfer->done;
        }
        if (!ended) {
            try {
                driver->Cancel(transfer);
            } catch (...) {
                // Left to run to its end; the runner owns it too.
            }
        }
        transfer.reset();
    }

    // Up to max body bytes as they came, 0 at the body's end. Throws.
    std::size_t ReadRaw(char* buffer, std::size_t max) {
        Transfer& t = *transfer;
        std::size_t n = 0;
        bool resume = false;
        std::string why;
        {
            std::unique_lock lock(t.mutex);
            why = Wait(lock, [](const Transfer& x) { return x.Waiting() > 0 || x.done; });
            n = why.empty() ? std::min(t.Waiting(), max) : 0;
            if (n > 0) {
                std::memcpy(buffer, t.body.data() + t.bodyPos, n);
                t.bodyPos += n;
                if (t.paused && t.Waiting() <= kResumeAt) {
                    t.paused = false;
                    resume = true;
                }
            } else if (why.empty()) {
                why = t.failure;
                streamReset = t.streamReset;
            }
        }
        if (resume) {
            try {
                driver->Resume(transfer);
            } catch (const std::bad_alloc&) {
                Fail("out of memory");
            }
        }
        if (n == 0 && !why.empty())
            Fail(why);
        return n;
    }

    // Up to max decoded bytes (1 or more), 0 at the end of a body that
    // decoded whole. Raw bytes are taken only as the decoder needs them, so
    // the transfer stays paused while the reader is behind. Throws.
    int ReadDecoded(char* buffer, std::size_t max) {
        // One byte past the cap tells a body that goes over it.
        const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(bodyCap - decoded, 0));
        max = static_cast<std::size_t>(std::min<std::uint64_t>(max, left + 1));
        // Raw bytes taken by this read that have decoded to nothing yet.
        std::size_t fruitless = 0;
        for (;;) {
            if (passThrough && rawPos < rawEnd) {
                const std::size_t n = std::min(rawEnd - rawPos, max);
                std::memcpy(buffer, raw.get() + rawPos, n);
                rawPos += n;
                return static_cast<int>(n);
            }
            if (decoder) {
                std::string_view in(raw.get() + rawPos, rawEnd - rawPos);
                const std::size_t n = decoder->Decode(in, buffer, max);
                const std::size_t used = rawEnd - rawPos - in.size();
                rawPos += used;
                if (n > 0) {
                    decoded += static_cast<std::int64_t>(n);
                    if (decoded > bodyCap)
                        Fail("decoded body too large");
                    return static_cast<int>(n);
                }
                if (used > 0 || rawPos < rawEnd) {
                    if (used == 0)
                        Fail("bad content encoding"); // stuck on bytes it will not take
                    continue;
                }
            }
            if (fruitless > 0) {
                // A server may send without end what decodes to nothing
                // (empty gzip members, br metadata, zstd skippable frames):
                // the bytes keep coming, so no wait asks the caller and no
                // stall limit fires.
                if (fruitless >= kMaxFruitless)
                    Fail("bad content encoding");
                if (shouldAbandon && shouldAbandon())
                    Fail("abandoned");
            }
            if (!raw)
                raw = std::make_unique<char[]>(kRawPiece);
            rawPos = 0;
            rawEnd = ReadRaw(raw.get(), kRawPiece);
            fruitless += rawEnd;
            if (rawEnd == 0) {
                // An empty body (a HEAD's, a 204's, a 304's) is no stream.
                if (decoder && !decoder->Ended())
                    Fail("compressed body cut short");
                return 0;
            }
            if (!decoder && !passThrough) {
                decoder = MakeContentDecoder(codings);
                passThrough = !decoder; // only "identity": the bytes are the body
            }
        }
    }

    // Ends the request for good: every later read repeats why.
    [[noreturn]] void Fail(std::string why) {
        Detach();
        failure = std::move(why);
        throw CHttpException(failure);
    }

    // Waits until ready(transfer) holds, asking every poll whether to give
    // up ("abandoned" when it does, else ""). lock holds the transfer's mutex.
    template <typename Ready> std::string Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
        using Clock = std::chrono::steady_clock;
        Transfer& t = *transfer;
        auto ask = Clock::now() + kPoll;
        while (!ready(t)) {
            // Read under the mutex: a change after the check raises it.
            const std::uint32_t seen = t.signal.Value();
            lock.unlock();
            auto now = Clock::now();
            if (now < ask) {
                if (driver->Threaded())
                    t.signal.WaitFor(seen, ask - now);
                else
                    driver->Pump(t, seen, ask - now);
                now = Clock::now();
            }
            bool stop = false;
            if (now >= ask) {
                ask = now + kPoll;
                stop = shouldAbandon && shouldAbandon();
            }
            lock.lock();
            if (stop)
                return "abandoned";
        }
        return {};
    }
};

CHttpOptions DefaultHttpOptions() {
    CHttpOptions options;
    if (const char* ca = std::getenv("PG_CA_FILE"))
        options.caFile = ca;
    return options;
}

CHttpClient::CHttpClient(CHttpOptions options)
    : m_options(std::move(options)), m_pShared(std::make_unique<CShared>()) {}

CHttpClient::~CHttpClient() = default;

std::shared_ptr<const CHttpClient> CHttpClient::Default() {
    // Never destroyed: a request may still be under way as the process ends.
    static const auto* const client =
        new std::shared_ptr<const CHttpClient>(std::make_shared<const CHttpClient>());
    return *client;
}

CHttpSession::CHttpSession(std::shared_ptr<const CHttpClient> client)
    : m_pClient(client ? std::move(client) : CHttpClient::Default()) {}

CHttpSession::~CHttpSession() = default;

std::unique_ptr<CHttpConnection>
CHttpSession::GetHttpConnection(const std::string& scheme, const std::string& server, int port) {
    return std::make_unique<CHttpConnection>(scheme, server, port, m_pClient);
}

void CHttpSession::Close() {}

CHttpConnection::CHttpConnection(std::string scheme, std::string server, int port,
                                 std::shared_ptr<const CHttpClient> client)
    : m_strScheme(std::move(scheme)), m_strServer(std::move(server)), m_nPort(port),
      m_pClient(client ? std::move(client) : CHttpClient::Default()) {}

CHttpConnection::~CHttpConnection() = default;

std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(const std::string& object) {
    auto impl = std::make_unique<CHttpFile::Impl>();
    impl->client = m_pClient;
    std::string scheme = m_strScheme;
    AsciiLowerInPlace(scheme);
    std::string_view server = m_strServer;
    if (server.size() > 2 && server.front() == '[' && server.back() == ']')
        server = server.substr(1, server.size() - 2);
    bool ipv6 = server.find(':') != std::string_view::npos;
    // An IPv6 literal may carry ':' but nothing else that a plain name may not.
    std::string checked(server);
    if (ipv6)
        std::replace(checked.begin(), checked.end(), ':', '0');
    if (scheme != "http" && scheme != "https") {
        impl->urlFault = "unsupported scheme \"" + m_strScheme + "\"";
    } else if (!PlainServer(checked)) {
        impl->urlFault = "bad server name \"" + m_strServer + "\"";
    } else if (m_nPort > 65535) {
        impl->urlFault = "bad port " + std::to_string(m_nPort);
    } else {
        std::string& url = impl->url;
        url.clear();
        AppendOrigin(url, scheme, server, m_nPort, EPortShown::UnlessDefault);
        url.append(RequestTarget(object));
    }
    return std::make_unique<CHttpFile>(std::move(impl));
}

void CHttpConnection::Close() {}

CHttpFile::CHttpFile(std::unique_ptr<Impl> impl) : m_pImpl(std::move(impl)) {}

CHttpFile::~CHttpFile() = default;

void CHttpFile::SetAbandon(std::function<bool()> shouldAbandon) {
    m_pImpl->shouldAbandon = std::move(shouldAbandon);
}

void CHttpFile::SetRedirectCheck(std::function<bool(const std::string&)> accept) {
    m_pImpl->acceptRedirect = std::move(accept);
}

void CHttpFile::SetBodyCap(std::int64_t bytes) {
    m_pImpl->bodyCap = bytes;
}

void CHttpFile::AddRequestHeader(const std::string& line) {
    m_pImpl->extraHeaders.push_back(line);
}

std::string CHttpFile::QueryETag() const {
    return m_pImpl->etag;
}

std::string CHttpFile::QueryLastModified() const {
    return m_pImpl->lastModified;
}

long CHttpFile::QueryRetryAfter() const {
    const std::string& value = m_pImpl->retryAfter;
    if (value.empty())
        return -1;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return value.size() > 9 ? LONG_MAX : std::strtol(value.c_str(), nullptr, 10);
    const time_t when = curl_getdate(value.c_str(), nullptr);
    if (when < 0)
        return -1;
    const time_t now = std::time(nullptr);
    return when > now ? static_cast<long>(when - now) : 0;
}

void CHttpFile::SendRequest() {
    Impl& f = *m_pImpl;
    if (f.closed)
        throw CHttpException("request closed");
    if (f.sent)
        throw CHttpException("request already sent");
    f.sent = true;
    for (long hops = 0;; ++hops) {
        try {
            f.Start();
        } catch (const CHttpException& e) {
            f.Fail(e.what());
        } catch (const std::bad_alloc&) {
            f.Fail("out of memory");
        }
        std::string next;
        {
            Transfer& t = *f.transfer;
            std::unique_lock lock(t.mutex);
            next = f.Wait(lock, [](const Transfer& x) { return x.headersDone || x.done; });
            if (next.empty() && !t.headersDone) {
                next = t.failure.empty() ? "no response" : t.failure;
                f.streamReset = t.streamReset;
            } else if (next.empty()) {
                f.status = t.status;
                f.length = t.length;
                f.contentType = t.contentType;
                f.version = t.version;
                f.waited = t.waited;
                f.etag = t.finalEtag;
                f.lastModified = t.finalLastModified;
                f.retryAfter = t.finalRetryAfter;
                f.codings = t.finalCodings;
                f.exchange = std::move(t.finalExchange);
                next = t.redirect;
            }
        }
        if (f.status == 0)
            f.Fail(next);
        if (!IsFollowedRedirect(f.status) || next.empty())
            return;
        if (hops + 1 > kMaxRedirects)
            f.Fail("too many redirects");
        if (!StartsWithNoCase(next, "http://") && !StartsWithNoCase(next, "https://"))
            f.Fail("redirect refused");
        if (f.acceptRedirect && !f.acceptRedirect(next))
            f.Fail("redirect refused");
        // The redirect's own body is of no use; its connection goes with it
        // unless the body has come whole.
        f.Detach();
        f.url = next;
        f.status = 0;
    }
}

std::string CHttpFile::FinalUrl() const {
    return m_pImpl->url;
}

int CHttpFile::QueryInfoStatusCode() const {
    return static_cast<int>(m_pImpl->status);
}

std::int64_t CHttpFile::QueryContentLength() const {
    return m_pImpl->length;
}

std::string CHttpFile::QueryContentType() const {
    return m_pImpl->contentType;
}

int CHttpFile::HttpVersion() const {
    return m_pImpl->version;
}

double CHttpFile::FirstByteSeconds() const {
    return m_pImpl->waited;
}

bool CHttpFile::StreamReset() const {
    return m_pImpl->streamReset;
}

void CHttpFile::KeepExchange(bool keep) {
    m_pImpl->keepExchange = keep;
}

std::string CHttpFile::RequestHead() const {
    return m_pImpl->exchange ? m_pImpl->exchange->request : std::string();
}

std::string CHttpFile::ResponseHead() const {
    return m_pImpl->exchange ? m_pImpl->exchange->response : std::string();
}

std::string CHttpFile::PrimaryIp() const {
    return m_pImpl->exchange ? m_pImpl->exchange->ip : std::string();
}

std::string CHttpFile::ContentEncoding() const {
    return m_pImpl->codings;
}

int CHttpFile::Read(char* buffer, int max) {
    Impl& f = *m_pImpl;
    if (!buffer || max <= 0)
        return 0;
    if (!f.failure.empty())
        throw CHttpException(f.failure);
    if (f.closed)
        throw CHttpException("request closed");
    if (!f.transfer)
        throw CHttpException("request not sent");
    if (f.codings.empty())
        return static_cast<int>(f.ReadRaw(buffer, static_cast<std::size_t>(max)));
    try {
        return f.ReadDecoded(buffer, static_cast<std::size_t>(max));
    } catch (const CHttpException& e) {
        if (f.failure.empty())
            f.Fail(e.what());
        throw;
    } catch (const std::bad_alloc&) {
        f.Fail("out of memory");
    }
}

void CHttpFile::Close() {
    m_pImpl->Detach();
    m_pImpl->closed = true;
}

const char* HttpReasonPhrase(int status) {
    for (const auto& [known, reason] : kReasons)
        if (known == status)
            return reason;
    return "";
}

} // namespace pg
