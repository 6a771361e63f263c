#pragma once
// The HTTP client the fetch needs, over libcurl: a session per downloader, a
// connection per host and port, GET requests, status, Content-Length,
// Content-Type and reads of the body in small pieces. Failures are thrown as
// CHttpException, whose text says why in a few words ("connection refused",
// "body shorter than its length", "redirect refused"...). Redirects to
// http and https addresses are followed, each one as the caller allows; the
// proxy comes from the environment; the User-Agent is the application's
// name. Requests ask for gzip, deflate, br and zstd, and bodies are read
// decoded, as a stream (platform/ContentDecoder.h): a compressed body that
// ends before its stream does fails the read ("compressed body cut short"),
// and one in an unknown coding too ("unsupported content encoding X").
//
// The https requests of the process share one pool of connections: HTTP/2
// where the server offers it, with the requests of every thread to one host
// on one connection, and HTTP/1.1 keep-alive otherwise. A plain http
// request runs on its caller's thread and keeps that thread's connections
// alive for its next one. TLS sessions, DNS answers and cookies are reused
// across threads by the requests of one client (CHttpClient). An object is used by one thread from
// its send to its close (different objects on different threads at once).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pg {

class CHttpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CHttpFile;
class CHttpConnection;
class CHttpClient;

class CHttpSession {
public:
    // Requests of the session go out as client says (null: the default).
    explicit CHttpSession(std::shared_ptr<const CHttpClient> client = nullptr);
    ~CHttpSession();
    CHttpSession(const CHttpSession&) = delete;
    CHttpSession& operator=(const CHttpSession&) = delete;

    // scheme is "http" or "https"; nothing is sent yet.
    std::unique_ptr<CHttpConnection> GetHttpConnection(const std::string& scheme,
                                                       const std::string& server, int port);
    void Close();

private:
    std::shared_ptr<const CHttpClient> m_pClient;
};

class CHttpConnection {
public:
    CHttpConnection(std::string scheme, std::string server, int port,
                    std::shared_ptr<const CHttpClient> client = nullptr);
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // A GET request for object; "" (or "/") is the server's root. A fragment
    // is not sent; characters a request target cannot hold are escaped.
    std::unique_ptr<CHttpFile> OpenRequest(const std::string& object);
    void Close();

    const std::string& Scheme() const { return m_strScheme; }
    const std::string& Server() const { return m_strServer; }
    int Port() const { return m_nPort; }

private:
    std::string m_strScheme;
    std::string m_strServer;
    int m_nPort;
    std::shared_ptr<const CHttpClient> m_pClient;
};

class CHttpFile {
public:
    struct Impl;
    explicit CHttpFile(std::unique_ptr<Impl> impl);
    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // Asked about once every 200 ms while a send or read waits for the
    // server; when it answers true the wait is abandoned with CHttpException.
    void SetAbandon(std::function<bool()> shouldAbandon);

    // Asked with the absolute address of each redirect before it is
    // followed; false refuses it and the send fails ("redirect refused").
    void SetRedirectCheck(std::function<bool(const std::string&)> accept);

    // Returns once the final response's headers have arrived. Throws.
    void SendRequest();
    // The address the response came from, after redirects.
    std::string FinalUrl() const;
    int QueryInfoStatusCode() const;
    // The length of what Read will hand out, as the response announces it:
    // its Content-Length for a body sent as it is, 0 when it announces none
    // and for a compressed body (whose length says nothing of what it
    // decodes to).
    std::int64_t QueryContentLength() const;
    // "" when the response has no Content-Type.
    std::string QueryContentType() const;
    // 11 for HTTP/1.1, 20 for HTTP/2 (10, 30 likewise); 0 before the send.
    int HttpVersion() const;
    // Seconds from the request going out (its connection ready) to the
    // first byte of the final answer; -1 before the send or when unknown.
    double FirstByteSeconds() const;
    // Whether the request failed because the server reset its HTTP/2
    // stream (a server's way to refuse more than it will carry).
    bool StreamReset() const;
    // Up to max bytes of the body (1 or more), decoded, 0 at its end.
    // Throws. A compressed body is taken from the server only as fast as
    // its reader decodes it, so that it never piles up in memory.
    int Read(char* buffer, int max);
    void Close();

    // A header line ("Name: value") sent with the request and with each
    // redirect it follows. Set before SendRequest. A line (or a User-Agent)
    // with a control byte (any below 0x20 but the tab, and 0x7F) fails the
    // send, with nothing sent ("header value holds a control character").
    void AddRequestHeader(const std::string& line);
    // Of the final response: its ETag and Last-Modified as sent ("" when
    // absent), and its Retry-After in seconds from now (-1 when absent or
    // unreadable; an HTTP date in the past gives 0).
    std::string QueryETag() const;
    std::string QueryLastModified() const;
    long QueryRetryAfter() const;

    // The most bytes the body of a compressed response may decode to; past
    // it the read fails ("decoded body too large"), so that a small bomb
    // cannot fill the disk. Bodies sent as they are keep no cap here. Set
    // before SendRequest.
    static constexpr std::int64_t kDefaultBodyCap = std::int64_t{256} << 20;
    void SetBodyCap(std::int64_t bytes);

    // The exchange as it went over the wire, for an archive of it. Off
    // unless asked for (set before SendRequest): a request that does not
    // keep it pays nothing for it. Each head is of the final request and
    // response, after redirects and interim (1xx) answers, and ends with
    // its blank line, every line ending in CRLF. An HTTP/2 or HTTP/3 head
    // is written the way HTTP/1.1 would carry it: the request line says
    // "HTTP/1.1" and a Host line is there, and the status line becomes
    // "HTTP/1.1 200 OK" (the usual reason for the code); the header lines
    // are as they came. A head larger than kMaxKeptHead is not kept: it
    // reads "", as does every head of a request that did not keep them.
    static constexpr std::size_t kMaxKeptHead = 256 * 1024;
    void KeepExchange(bool keep);
    std::string RequestHead() const;
    std::string ResponseHead() const;
    // The address of the server the final response came from, as text
    // ("127.0.0.1", "::1"); "" when unknown or not kept.
    std::string PrimaryIp() const;
    // The final response's Content-Encoding as sent (its lines joined by
    // ", "), "" when it has none; Read hands out the body decoded. Known
    // whether or not the exchange is kept.
    std::string ContentEncoding() const;

private:
    std::unique_ptr<Impl> m_pImpl;
};

// Limits that keep a silent server from holding a worker for good.
struct CHttpTimeouts {
    int connectSeconds = 30;
    int stallSeconds = 60; // no byte at all for this long fails the transfer
    // A transfer that averages fewer bytes a second than this over
    // slowSeconds fails too ("transfer too slow").
    int slowBytesPerSecond = 1024;
    int slowSeconds = 30;
};

// How the requests of one client go out.
struct CHttpOptions {
    CHttpTimeouts timeouts;
    // Sent as the User-Agent; "" sends the program's own.
    std::string userAgent;
    // A Netscape cookies.txt file, "" for none. It is read once, in time
    // linear in its size, by the client's first request, and the cookies
    // for a host go into the client's cookie jar before the first request
    // to it: a cookie given twice keeps its last line, and a domain keeps
    // its last 180 cookies, as a browser does (the rest is left out without
    // a word); a file that cannot be read gives none. The jar also keeps
    // the cookies that answers set, for the client's later requests.
    // Without a file no cookie is sent or kept.
    std::string cookieFile;
    // The certificates that https servers are checked against, in place of
    // the system's ("" for the system's): for a test server with a
    // certificate of its own.
    std::string caFile;
};
// The options of a client nobody set up: the environment's PG_CA_FILE as
// its certificates, everything else as CHttpOptions has it.
CHttpOptions DefaultHttpOptions();

// The options of a group of requests and what they share: one cookie jar,
// DNS answers and TLS sessions, as one browser would keep; a run makes one,
// and two clients share none of it. Immutable once made and safe to use
// from any thread; its requests keep it alive until they end.
class CHttpClient {
public:
    explicit CHttpClient(CHttpOptions options = DefaultHttpOptions());
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    const CHttpOptions& Options() const { return m_options; }
    // The client of sessions and connections made without one.
    static std::shared_ptr<const CHttpClient> Default();

    struct CShared;
    CShared& Shared() const { return *m_pShared; }

private:
    CHttpOptions m_options;
    std::unique_ptr<CShared> m_pShared;
};

// The usual reason phrase of an HTTP status ("Not Found" for 404); "" for a
// status that has none.
const char* HttpReasonPhrase(int status);

// Whether value holds a byte no header value may hold: CR, LF or another
// control byte but the tab (a blank, as a space is), or DEL. Such a value
// would end the header line and begin another.
bool HoldsControl(std::string_view value);

} // namespace pg
