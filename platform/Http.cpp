// The HTTP client over libcurl's multi interface, driven by the caller: a
// send or a read runs curl only until it has what it needs (the final
// response's headers, or some body bytes), so a transfer needs no thread of
// its own and the caller can give up between two polls.
//
// Every thread keeps one multi handle and a few easy handles for all the
// requests it makes. The multi handle holds the connection and DNS caches,
// so keep-alive connections outlive the session that opened them and serve
// the next downloader on the same worker thread.
#include "platform/Http.h"

#include "platform/Profile.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace pg {
namespace {

constexpr long kMaxRedirects = 10;
constexpr int kPollMilliseconds = 200;
// Keep-alive connections a worker thread may hold: the site and the few
// other hosts whose images a page pulls in.
constexpr long kMaxThreadConnections = 8;

std::atomic<int> g_nConnectSeconds{CHttpTimeouts{}.connectSeconds};
std::atomic<int> g_nStallSeconds{CHttpTimeouts{}.stallSeconds};
std::atomic<int> g_nSlowBytes{CHttpTimeouts{}.slowBytesPerSecond};
std::atomic<int> g_nSlowSeconds{CHttpTimeouts{}.slowSeconds};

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

const std::string& UserAgent() {
    static const std::string agent = ApplicationName();
    return agent;
}

// The curl handles of one thread. Idle easy handles keep their TLS session
// cache; the multi handle keeps the connections.
class ThreadCurl {
public:
    ThreadCurl() = default;
    ThreadCurl(const ThreadCurl&) = delete;
    ThreadCurl& operator=(const ThreadCurl&) = delete;
    ~ThreadCurl() {
        for (CURL* easy : m_idle)
            curl_easy_cleanup(easy);
        if (m_multi)
            curl_multi_cleanup(m_multi);
    }

    CURLM* Multi() {
        if (!m_multi) {
            GlobalInit();
            m_multi = curl_multi_init();
            if (!m_multi)
                throw CHttpException("out of memory");
            curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kMaxThreadConnections);
        }
        return m_multi;
    }

    // An easy handle with every option at its default.
    CURL* TakeEasy() {
        if (!m_idle.empty()) {
            CURL* easy = m_idle.back();
            m_idle.pop_back();
            return easy;
        }
        GlobalInit();
        CURL* easy = curl_easy_init();
        if (!easy)
            throw CHttpException("out of memory");
        return easy;
    }

    // Takes back a handle that is in no multi handle. Its options, which
    // point into the request that used it, are dropped at once.
    void GiveBack(CURL* easy) {
        curl_easy_reset(easy);
        try {
            m_idle.push_back(easy);
        } catch (...) {
            curl_easy_cleanup(easy);
        }
    }

private:
    CURLM* m_multi = nullptr;
    std::vector<CURL*> m_idle;
};

ThreadCurl& ThisThread() {
    thread_local ThreadCurl t;
    return t;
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

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

struct CHttpFile::Impl {
    std::string url;     // "" when the address cannot be sent
    std::string urlFault; // why, when url is ""
    std::function<bool()> shouldAbandon;
    std::function<bool(const std::string&)> acceptRedirect;

    CURLM* multi = nullptr;
    CURL* easy = nullptr; // set while the transfer is in the thread's multi handle
    bool sent = false;
    bool closed = false;
    std::string failure; // why the request failed, once it has
    bool headersDone = false; // the final response's headers have all arrived
    bool done = false;        // the transfer has ended
    CURLcode result = CURLE_OK;
    bool sawLocation = false; // in the header block being received
    char errorText[CURL_ERROR_SIZE] = {};

    // Body bytes received and not yet read: body[bodyPos, size).
    std::string body;
    std::size_t bodyPos = 0;

    long status = 0;
    std::int64_t length = 0;
    std::string contentType;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { Detach(); }

    // Takes the transfer out of the multi handle. One that has not ended is
    // cut off, and libcurl closes its connection rather than reuse it.
    void Detach() noexcept {
        if (!easy)
            return;
        curl_multi_remove_handle(multi, easy);
        ThisThread().GiveBack(easy);
        easy = nullptr;
    }

    std::string TransferFailure() const { return FailureReason(result, errorText); }

    // Ends the request for good: it is out of the multi handle, and every
    // later read repeats why.
    [[noreturn]] void Fail(std::string why) {
        Detach();
        failure = std::move(why);
        throw CHttpException(failure);
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        std::size_t n = size * count;
        if (self->bodyPos == self->body.size()) {
            self->body.clear();
            self->bodyPos = 0;
        }
        try {
            self->body.append(data, n);
        } catch (...) {
            return 0; // curl ends the transfer with a write error
        }
        self->headersDone = true;
        return n;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        std::size_t n = size * count;
        std::string_view line(data, n);
        if (StartsWithNoCase(line, "http/")) {
            self->sawLocation = false;
        } else if (StartsWithNoCase(line, "location:")) {
            self->sawLocation = true;
        } else if (line == "\r\n" || line == "\n") {
            // The end of a header block: the final one unless it is an
            // interim response or a redirect that curl goes on to follow.
            long code = 0;
            curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200)
                self->headersDone = true;
        }
        return n;
    }

    void Start() {
        if (url.empty())
            throw CHttpException(urlFault);
        ThreadCurl& thread = ThisThread();
        multi = thread.Multi();
        CURL* e = thread.TakeEasy();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed by SendRequest, one at a time, so that the
        // caller can refuse one that leaves the site.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, UserAgent().c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(this));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(this));
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void*>(this));
        int connect = g_nConnectSeconds.load(std::memory_order_relaxed);
        if (connect > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect));
        // libcurl keeps one speed limit: the slow one (which a silent
        // server trips as well), unless the stall time is the shorter.
        const int stall = g_nStallSeconds.load(std::memory_order_relaxed);
        const int slowBytes = g_nSlowBytes.load(std::memory_order_relaxed);
        const int slow = g_nSlowSeconds.load(std::memory_order_relaxed);
        if (slow > 0 && slowBytes > 0 && (stall <= 0 || slow <= stall)) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(slowBytes));
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(slow));
        } else if (stall > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall));
        }
        CURLMcode added = curl_multi_add_handle(multi, e);
        if (added != CURLM_OK) {
            thread.GiveBack(e);
            throw CHttpException(curl_multi_strerror(added));
        }
        easy = e;
    }

    // Runs curl once; when that brought nothing that ready() waits for,
    // waits up to one poll for the sockets and asks whether to give up.
    template <typename Ready>
    void Pump(Ready ready) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK)
            throw CHttpException(curl_multi_strerror(mc));
        // Messages of every transfer on this thread: another open request
        // must not lose its end to this one.
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            char* owner = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
            if (auto* file = reinterpret_cast<Impl*>(owner)) {
                file->done = true;
                file->result = msg->data.result;
            }
        }
        if (ready())
            return;
        mc = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
        if (mc != CURLM_OK)
            throw CHttpException(curl_multi_strerror(mc));
        if (shouldAbandon && shouldAbandon())
            throw CHttpException("abandoned");
    }

    void ReadResponseInfo() {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t announced = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        length = announced > 0 ? static_cast<std::int64_t>(announced) : 0;
        char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        contentType = type ? type : "";
    }
};

CHttpSession::CHttpSession() = default;
CHttpSession::~CHttpSession() = default;

std::unique_ptr<CHttpConnection> CHttpSession::GetHttpConnection(const std::string& scheme,
                                                                 const std::string& server,
                                                                 int port) {
    return std::make_unique<CHttpConnection>(scheme, server, port);
}

void CHttpSession::Close() {}

CHttpConnection::CHttpConnection(std::string scheme, std::string server, int port)
    : m_strScheme(std::move(scheme)), m_strServer(std::move(server)), m_nPort(port) {}

CHttpConnection::~CHttpConnection() = default;

std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(const std::string& object) {
    auto impl = std::make_unique<CHttpFile::Impl>();
    std::string scheme = m_strScheme;
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
        url = scheme + "://";
        if (ipv6)
            url.append("[").append(server).append("]");
        else
            url.append(server);
        int defaultPort = scheme == "https" ? 443 : 80;
        if (m_nPort > 0 && m_nPort != defaultPort)
            url.append(":").append(std::to_string(m_nPort));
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
            while (!f.headersDone && !f.done)
                f.Pump([&f] { return f.headersDone || f.done; });
        } catch (const CHttpException& e) {
            f.Fail(e.what());
        }
        if (!f.headersDone && f.result != CURLE_OK)
            f.Fail(f.TransferFailure());
        f.ReadResponseInfo();
        char* location = nullptr;
        if (!IsFollowedRedirect(f.status) ||
            curl_easy_getinfo(f.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return;
        const std::string next = location;
        if (hops + 1 > kMaxRedirects)
            f.Fail("too many redirects");
        if (!StartsWithNoCase(next, "http://") && !StartsWithNoCase(next, "https://"))
            f.Fail("redirect refused");
        if (f.acceptRedirect && !f.acceptRedirect(next))
            f.Fail("redirect refused");
        // The redirect's own body is of no use; its connection goes with it.
        f.Detach();
        f.url = next;
        f.body.clear();
        f.bodyPos = 0;
        f.headersDone = f.done = false;
        f.result = CURLE_OK;
        f.errorText[0] = '\0';
    }
}

void CHttpFile::SetRedirectCheck(std::function<bool(const std::string&)> accept) {
    m_pImpl->acceptRedirect = std::move(accept);
}

std::string CHttpFile::FinalUrl() const { return m_pImpl->url; }

int CHttpFile::QueryInfoStatusCode() const { return static_cast<int>(m_pImpl->status); }

std::int64_t CHttpFile::QueryContentLength() const { return m_pImpl->length; }

std::string CHttpFile::QueryContentType() const { return m_pImpl->contentType; }

int CHttpFile::Read(char* buffer, int max) {
    Impl& f = *m_pImpl;
    if (!buffer || max <= 0)
        return 0;
    if (!f.failure.empty())
        throw CHttpException(f.failure);
    if (f.closed)
        throw CHttpException("request closed");
    if (!f.easy)
        throw CHttpException("request not sent");
    try {
        while (f.bodyPos == f.body.size() && !f.done)
            f.Pump([&f] { return f.bodyPos < f.body.size() || f.done; });
    } catch (const CHttpException& e) {
        f.Fail(e.what());
    }
    std::size_t waiting = f.body.size() - f.bodyPos;
    if (waiting > 0) {
        std::size_t n = std::min(waiting, static_cast<std::size_t>(max));
        std::memcpy(buffer, f.body.data() + f.bodyPos, n);
        f.bodyPos += n;
        return static_cast<int>(n);
    }
    if (f.result != CURLE_OK)
        f.Fail(f.TransferFailure());
    return 0;
}

void CHttpFile::Close() {
    m_pImpl->Detach();
    m_pImpl->closed = true;
}

void SetHttpTimeouts(const CHttpTimeouts& timeouts) {
    g_nConnectSeconds.store(timeouts.connectSeconds, std::memory_order_relaxed);
    g_nStallSeconds.store(timeouts.stallSeconds, std::memory_order_relaxed);
    g_nSlowBytes.store(timeouts.slowBytesPerSecond, std::memory_order_relaxed);
    g_nSlowSeconds.store(timeouts.slowSeconds, std::memory_order_relaxed);
}

} // namespace pg
