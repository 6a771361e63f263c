/*
 * Runs a headless browser as a child process, talks to it over a pair of pipes, and hands out a
 * small pool of its tabs. CBrowserConnection launches the process in its own process group and
 * writes NUL-terminated JSON commands to one pipe. A reader thread splits replies and events off
 * the other pipe and wakes callers of Call and Next through one mutex and condition variable.
 * CBrowserTab wraps one attached session and navigates it, answers its paused requests and
 * evaluates script in it. CBrowser owns the current connection and the tabs, launches the browser
 * again when it is missing, dead or over its memory cap, and leases tabs one at a time through
 * CLease, which gives them back when destroyed; what it lets go under its lock is gathered in an
 * SGraveyard and destroyed after the lock is released.
 */
#include "platform/Browser.h"

#include "platform/Event.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace pg {
namespace {

using namespace std::chrono_literals;

// kStartTimeout bounds the first reply after launch, kCallTimeout every other command's reply, and
// kPoll how long Acquire waits before looking at the pool again.
constexpr auto kStartTimeout = 20s;
constexpr auto kCallTimeout = 10s;
constexpr auto kPoll = 200ms;

// Checks only the shape of the bytes: the lead byte gives the length (0xxxxxxx one, 110xxxxx two,
// 1110xxxx three, 11110xxx four) and each following byte must be 10xxxxxx. For example "\xC3\xA9"
// passes: 0xC3 >> 5 is 6, so two bytes, and 0xA9 & 0xC0 is 0x80.
bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A lead byte of any other form gives 0 and fails the string; for example 0xF8 >> 3 is 31,
        // and a lone continuation byte 0x80 >> 5 is 4.
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // A sequence cut short by the end of s also fails.
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// A JSON string of bytes: UTF-8 passes as it is; anything else is taken as
// Latin-1, as header bytes are, since the protocol only carries Unicode.
void AppendQuoted(std::string& out, std::string_view s) {
    const bool utf8 = ValidUtf8(s);
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || (!utf8 && c >= 0x80)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    out += '"';
}

std::string Quoted(std::string_view s) {
    std::string out;
    AppendQuoted(out, s);
    return out;
}

// Standard base64 with '=' padding, as the body of Fetch.fulfillRequest is sent.
void AppendBase64(std::string& out, std::string_view data) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four digits for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8 digits.
    out.reserve(out.size() + (data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each full group of three bytes is packed into 24 bits and read out as four six-bit digits.
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                                static_cast<unsigned char>(data[i + 1]) << 8 |
                                static_cast<unsigned char>(data[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left over. A single "M" (0x4D) gives v = 0x4D0000, digits 19 and 16,
    // that is "TQ", then "=="; two bytes give three digits and one '='.
    if (i < data.size()) {
        const bool two = i + 1 < data.size();
        const std::uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                                (two ? static_cast<unsigned char>(data[i + 1]) << 8 : 0);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += two ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// A missing or non-string value gives an empty string.
std::string Text(const QJsonValue& v) {
    return v.toString().toStdString();
}

// The program's path: a name without a slash is looked up on PATH.
std::string FindProgram(const std::string& name) {
    // A name with a slash is used as the path itself and only checked for execute permission.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    // Without PATH these directories are searched.
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        // Only a regular file counts: a directory with execute permission would pass access()
        // alone.
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Writes all of data. A browser that died must give an error here, not a
// SIGPIPE that ends the whole program: the signal is held back on this
// thread for the write, and one it raised is taken off again.
bool WriteAll(int fd, std::string_view data) {
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // Only this thread's mask changes; a SIGPIPE raised by a write on this thread then stays
    // pending instead of being delivered.
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigset_t pendingBefore;
    // Remembered so that only a SIGPIPE this write raised is taken off, not one that was already
    // pending.
    sigpending(&pendingBefore);
    bool ok = true;
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EPIPE means the write raised a SIGPIPE, now pending; sigtimedwait with a zero
            // timeout consumes it so it is not delivered once the old mask is restored.
            if (errno == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
                const timespec zero{};
                sigtimedwait(&pipeOnly, nullptr, &zero);
            }
            ok = false;
            break;
        }
        // A partial write leaves the rest for the next turn of the loop.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

// One queued event of a session. For RequestPaused every field of request is set; for Navigated
// only its url; frameId is set for both.
struct STabMessage {
    ETabEvent kind = ETabEvent::Timeout;
    CPausedRequest request;
    std::string frameId;
};

} // namespace

// One running browser: its process group, the pipe both ways and the thread
// that reads the pipe. Tabs hold it, so a browser that was killed stays
// (dead) until the last tab of it has gone.
class CBrowserConnection {
public:
    // ok only for a reply without an error; timedOut only when the command was written and no
    // reply came in time.
    struct SResult {
        bool ok = false;
        bool timedOut = false;
        QJsonObject result;
        std::string error;
    };

    static std::shared_ptr<CBrowserConnection> Launch(const CBrowserOptions& options,
                                                      std::string& error);
    CBrowserConnection(const CBrowserConnection&) = delete;
    CBrowserConnection& operator=(const CBrowserConnection&) = delete;
    ~CBrowserConnection();

    // A command and its reply; session "" is the browser's own.
    SResult Call(const std::string& session, const std::string& method, const std::string& params,
                 std::chrono::milliseconds timeout);
    // A command whose reply nobody waits for.
    bool Send(const std::string& session, const std::string& method, const std::string& params);
    // Dead is true once Kill ran or the reader saw the pipe end.
    bool Dead() const;
    void Kill();
    bool SessionCrashed(const std::string& session) const;
    ETabEvent Next(const std::string& session, std::chrono::milliseconds timeout,
                   STabMessage& message);
    // Drops the queued events, failing the paused requests among them so
    // that the browser does not keep them open.
    void DropEvents(const std::string& session);
    void Close(const std::string& session, const std::string& targetId);
    std::int64_t Memory() const;

private:
    // events are kept in arrival order; crashed is set when the target crashed or detached without
    // being closed here.
    struct SSession {
        std::deque<STabMessage> events;
        bool crashed = false;
    };
    // A slot is made before the command is written and filled by the reader thread.
    struct SReply {
        bool done = false;
        bool error = false;
        QJsonObject result;
        std::string message;
    };

    CBrowserConnection() = default;
    std::string Message(int id, const std::string& session, const std::string& method,
                        const std::string& params) const;
    void Read();
    void Dispatch(const char* text, std::size_t size);
    void Reap();

    // Also the process group id, which killpg and Memory use.
    pid_t m_pid = -1; // also its process group
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    std::string m_profile;
    std::thread m_reader;
    // Keeps whole messages from interleaving on the pipe; kept apart from m_mutex so a long write
    // does not hold up the reader or the waiting callers.
    std::mutex m_writing;
    // Shared by Call and Send, so each message written gets its own id.
    std::atomic<int> m_nextId{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bDead = false;
    // Set once the leader has been reaped; from then on its id may belong to another process, so
    // Kill no longer signals it.
    bool m_bReaped = false;
    std::map<int, SReply> m_replies; // the calls waiting
    std::map<std::string, SSession> m_sessions;
    std::set<std::string> m_closed; // sessions closed here, whose late events go nowhere
};

std::shared_ptr<CBrowserConnection> CBrowserConnection::Launch(const CBrowserOptions& options,
                                                               std::string& error) {
    // With no program given, "chromium" is looked up on PATH.
    const std::string name = options.program.empty() ? std::string("chromium") : options.program;
    const std::string program = FindProgram(name);
    if (program.empty()) {
        error =
            name.find('/') == std::string::npos ? name + " not found on PATH" : name + " not found";
        return nullptr;
    }
    // mkdtemp replaces the XXXXXX in place, hence the writable data() of the string.
    std::string profile = (std::filesystem::temp_directory_path() / "pg-browser-XXXXXX").string();
    if (!mkdtemp(profile.data())) {
        error = "cannot make a profile folder for the browser: " + std::string(strerror(errno));
        return nullptr;
    }
    // With --remote-debugging-pipe the browser reads commands on descriptor 3 and writes replies
    // and events on descriptor 4, which is where the child puts the pipes below.
    std::vector<std::string> args = {
        program,
        "--headless=new",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile,
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-gpu",
        "--disable-quic",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--mute-audio",
        "--hide-scrollbars",
        // Five tabs of one window: all but one would count as hidden, and
        // a hidden page's timers, animation frames and visibility
        // observers are slowed or held, which would keep what they build
        // out of the copy.
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        // Whatever slips past the interception meets a proxy nobody listens
        // on, loopback addresses included.
        "--proxy-server=127.0.0.1:9",
        "--proxy-bypass-list=<-loopback>",
        // An http address is asked for as it is, not upgraded to https; and
        // frames of other sites stay in the tab's own process, where its
        // interception sees their requests.
        // A page left for the next is not kept alive for going back to it.
        "--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable,IsolateOrigins,"
        "site-per-process,BackForwardCache",
        "--disable-site-isolation-trials",
        "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
    };
    // Running as root, the browser does not start with its sandbox on.
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    args.push_back("about:blank");
    // argv points into the strings of args, which stay alive until execv in the child.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    auto removeProfile = [&] {
        std::error_code ec;
        std::filesystem::remove_all(profile, ec);
    };
    // status carries the child's errno when exec fails; as it is close-on-exec, a successful exec
    // closes it and the parent reads end of file.
    int toBrowser[2], fromBrowser[2], status[2];
    if (pipe2(toBrowser, O_CLOEXEC) != 0) {
        error = "cannot make a pipe: " + std::string(strerror(errno));
        removeProfile();
        return nullptr;
    }
    if (pipe2(fromBrowser, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
        error = "cannot make a pipe: " + std::string(strerror(errno));
        close(toBrowser[0]);
        close(toBrowser[1]);
        removeProfile();
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        // The mask and an ignored SIGPIPE would otherwise be inherited across exec; the browser
        // gets the defaults.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        // Above 4 first, so that moving one pipe onto 3 or 4 cannot close another.
        const int in = fcntl(toBrowser[0], F_DUPFD, 10);
        const int out = fcntl(fromBrowser[1], F_DUPFD, 10);
        const int report = fcntl(status[1], F_DUPFD, 10);
        // Any failure to set up the descriptors ends the child with 126 before exec.
        if (in < 0 || out < 0 || report < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0 ||
            dup2(report, 5) < 0)
            _exit(126);
        // dup2 clears close-on-exec on the copy, so it is set again on 5; 3 and 4 are meant to
        // stay open across exec.
        fcntl(5, F_SETFD, FD_CLOEXEC);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // Closes every other inherited descriptor, the copies at 10 and above included.
        close_range(6, ~0U, 0);
        execv(program.c_str(), argv.data());
        const int e = errno;
        // Exec failed: its errno goes to the parent through the status pipe, then the child ends
        // with 127.
        [[maybe_unused]] ssize_t n = write(5, &e, sizeof e);
        _exit(127);
    }
    // Saved before the close calls below can overwrite errno.
    const int forkError = errno;
    // The parent drops the child's ends, so that reads from the browser see end of file once the
    // browser has gone.
    close(toBrowser[0]);
    close(fromBrowser[1]);
    close(status[1]);
    if (pid < 0) {
        close(toBrowser[1]);
        close(fromBrowser[0]);
        close(status[0]);
        error = "cannot start " + program + ": " + strerror(forkError);
        removeProfile();
        return nullptr;
    }
    // Also here, so that the group exists whichever side runs first.
    setpgid(pid, pid);
    int execError = 0;
    ssize_t n;
    // Blocks until exec succeeds (end of file, n is 0) or fails (n is the size of an int);
    // interrupted reads are retried.
    while ((n = read(status[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(status[0]);
    // The child has already ended with 127; waitpid reaps it before the error is returned.
    if (n == sizeof execError) {
        close(toBrowser[1]);
        close(fromBrowser[0]);
        waitpid(pid, nullptr, 0);
        error = "cannot run " + program + ": " + strerror(execError);
        removeProfile();
        return nullptr;
    }

    // The constructor is private, so the object is made with new.
    std::shared_ptr<CBrowserConnection> c(new CBrowserConnection());
    c->m_pid = pid;
    c->m_toBrowser = toBrowser[1];
    c->m_fromBrowser = fromBrowser[0];
    c->m_profile = profile;
    // The reader gets a raw pointer; the destructor kills the browser and joins the thread before
    // any member goes.
    c->m_reader = std::thread([raw = c.get()] { raw->Read(); });
    // The first reply shows the browser reads the pipe; on failure c is destroyed on return, which
    // kills the group, joins the reader and removes the profile.
    const SResult version = c->Call("", "Browser.getVersion", "{}", kStartTimeout);
    if (!version.ok) {
        error = program +
                (c->Dead() ? " ended before it answered" : " did not answer within 20 seconds");
        return nullptr;
    }
    // Content served as an attachment is not saved anywhere by the browser.
    c->Call("", "Browser.setDownloadBehavior", R"({"behavior":"deny"})", kCallTimeout);
    return c;
}

CBrowserConnection::~CBrowserConnection() {
    Kill();
    if (m_reader.joinable())
        m_reader.join();
    close(m_toBrowser);
    close(m_fromBrowser);
    std::error_code ec;
    std::filesystem::remove_all(m_profile, ec);
}

std::string CBrowserConnection::Message(int id, const std::string& session,
                                        const std::string& method,
                                        const std::string& params) const {
    // params is inserted as JSON text as it stands; the trailing NUL ends the message, and Read
    // splits incoming messages on the same byte.
    std::string m = "{\"id\":" + std::to_string(id) + ",\"method\":" + Quoted(method);
    if (!session.empty())
        m += ",\"sessionId\":" + Quoted(session);
    m += ",\"params\":";
    m += params;
    m += '}';
    m += '\0';
    return m;
}

CBrowserConnection::SResult CBrowserConnection::Call(const std::string& session,
                                                     const std::string& method,
                                                     const std::string& params,
                                                     std::chrono::milliseconds timeout) {
    SResult r;
    // Incremented without m_mutex, as m_nextId is atomic.
    const int id = ++m_nextId;
    {
        std::lock_guard lock(m_mutex);
        if (m_bDead) {
            r.error = "the browser is gone";
            return r;
        }
        // The slot exists before the command is written, so a reply that comes at once is not
        // dropped by Dispatch for an unknown id.
        m_replies[id];
    }
    bool written;
    {
        std::lock_guard lock(m_writing);
        written = WriteAll(m_toBrowser, Message(id, session, method, params));
    }
    std::unique_lock lock(m_mutex);
    // The wait ends on a reply, on the browser's death, or on a crash of the session; the
    // browser's own session "" has no entry and cannot crash.
    const auto done = [&] {
        if (m_bDead || m_replies[id].done)
            return true;
        const auto s = session.empty() ? m_sessions.end() : m_sessions.find(session);
        return s != m_sessions.end() && s->second.crashed;
    };
    // A failed write reports the browser gone with timedOut false; a written command that got no
    // reply in time reports timedOut true.
    if (!written || !m_changed.wait_for(lock, timeout, done)) {
        r.timedOut = written;
        r.error = written ? "no reply to " + method : "the browser is gone";
    } else if (SReply& reply = m_replies[id]; reply.done) {
        r.ok = !reply.error;
        r.result = std::move(reply.result);
        r.error = std::move(reply.message);
    } else {
        r.error = "the browser is gone";
    }
    // Every path removes the slot, so a reply that comes later finds none and is dropped.
    m_replies.erase(id);
    return r;
}

// No reply slot is made, so whatever reply comes is dropped by Dispatch.
bool CBrowserConnection::Send(const std::string& session, const std::string& method,
                              const std::string& params) {
    if (Dead())
        return false;
    std::lock_guard lock(m_writing);
    return WriteAll(m_toBrowser, Message(++m_nextId, session, method, params));
}

bool CBrowserConnection::Dead() const {
    std::lock_guard lock(m_mutex);
    return m_bDead;
}

// Only signals and marks dead; the reader sees the pipe close and reaps the process.
void CBrowserConnection::Kill() {
    std::lock_guard lock(m_mutex);
    // Until it is reaped, the group's id cannot belong to anyone else.
    if (!m_bReaped && m_pid > 0)
        killpg(m_pid, SIGKILL);
    m_bDead = true;
    m_changed.notify_all();
}

// A session this connection has no entry for counts as crashed only if the browser is dead.
bool CBrowserConnection::SessionCrashed(const std::string& session) const {
    std::lock_guard lock(m_mutex);
    const auto s = m_sessions.find(session);
    return m_bDead || (s != m_sessions.end() && s->second.crashed);
}

ETabEvent CBrowserConnection::Next(const std::string& session, std::chrono::milliseconds timeout,
                                   STabMessage& message) {
    // The deadline is fixed once, so wakes caused by other sessions do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // operator[] makes an empty entry for a session not seen yet.
        SSession& s = m_sessions[session];
        if (m_bDead || s.crashed)
            return ETabEvent::Crashed;
        if (!s.events.empty()) {
            message = std::move(s.events.front());
            s.events.pop_front();
            return message.kind;
        }
        // After a timeout the state is looked at once more: an event queued at the last moment is
        // still returned on the next turn.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            SSession& late = m_sessions[session];
            if (m_bDead || late.crashed)
                return ETabEvent::Crashed;
            if (late.events.empty())
                return ETabEvent::Timeout;
        }
    }
}

// The queue is taken under the lock and answered after it, as Send takes m_mutex itself and writes
// to the pipe.
void CBrowserConnection::DropEvents(const std::string& session) {
    std::deque<STabMessage> dropped;
    {
        std::lock_guard lock(m_mutex);
        const auto s = m_sessions.find(session);
        if (s == m_sessions.end())
            return;
        dropped.swap(s->second.events);
    }
    // Only paused requests are answered; the other kinds are dropped.
    for (const STabMessage& m : dropped)
        if (m.kind == ETabEvent::RequestPaused)
            Send(session, "Fetch.failRequest",
                 "{\"requestId\":" + Quoted(m.request.id) + ",\"errorReason\":\"Aborted\"}");
}

// The session is marked closed before the close is sent, so its detach event is not taken for a
// crash; a dead browser has nothing left to close.
void CBrowserConnection::Close(const std::string& session, const std::string& targetId) {
    {
        std::lock_guard lock(m_mutex);
        m_sessions.erase(session);
        if (m_bDead)
            return;
        m_closed.insert(session);
    }
    Send("", "Target.closeTarget", "{\"targetId\":" + Quoted(targetId) + "}");
}

namespace {

// The proportional set size of process pid in kilobytes, -1 when it cannot
// be read.
long long ProportionalKilobytes(const char* pid) {
    // smaps_rollup has a line such as "Pss:   1234 kB"; atoll skips the spaces and stops at " kB".
    std::ifstream in(std::string("/proc/") + pid + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 4, "Pss:") == 0)
            return std::atoll(line.c_str() + 4);
    return -1;
}

} // namespace

std::int64_t CBrowserConnection::Memory() const {
    {
        std::lock_guard lock(m_mutex);
        if (m_bDead)
            return 0;
    }
    // Every process of its group: the renderers and helpers stay in it.
    std::int64_t bytes = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    // Only directories whose names start with a digit from 1 to 9 are processes.
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        // The name in parentheses may hold spaces; the fields after it do not.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // Fields are counted from 3, the one after the name: field 5 is the process group and
        // field 24 the resident size in pages.
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        long long group = -1, rss = 0;
        for (int k = 3; k <= 24 && fields >> field; ++k) {
            if (k == 5)
                group = std::atoll(field.c_str());
            else if (k == 24)
                rss = std::atoll(field.c_str());
        }
        // m_pid is the group id, so this keeps the browser and every helper of its group.
        if (group != m_pid)
            continue;
        // The processes share most of their pages (the program, its
        // libraries, shared memory between them): their resident sizes
        // added up count those once a process and come to several times
        // what the browser holds. The proportional size counts a shared
        // page once in all.
        const long long shared = ProportionalKilobytes(e->d_name);
        // Without smaps_rollup the resident pages are counted instead.
        bytes += shared >= 0 ? shared * 1024 : rss * sysconf(_SC_PAGESIZE);
    }
    closedir(proc);
    return bytes;
}

// Runs on the reader thread until the pipe ends. scanned marks how far buffer was already searched
// for a NUL: after "{a}\0{b" comes in, "{a}" is dispatched, "{b" is kept and the next search
// starts past it.
void CBrowserConnection::Read() {
    std::string buffer;
    std::size_t scanned = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(m_fromBrowser, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error means the browser has closed its end, by exiting or being
        // killed.
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // Dispatch is called without m_mutex and takes it itself.
        for (std::size_t end; (end = buffer.find('\0', scanned)) != std::string::npos;) {
            Dispatch(buffer.data() + start, end - start);
            start = scanned = end + 1;
        }
        buffer.erase(0, start);
        scanned = buffer.size();
    }
    {
        std::lock_guard lock(m_mutex);
        m_bDead = true;
        m_changed.notify_all();
    }
    // Waiters are woken as dead first; reaping can then wait for the process to end.
    Reap();
}

// waitid with WNOWAIT waits for the leader to end without reaping it, so its id stays reserved;
// the reap and m_bReaped happen under m_mutex, where Kill signals, so Kill cannot signal an id
// reused by another process.
void CBrowserConnection::Reap() {
    // Whatever of the group is left goes with it; the group's id is still
    // ours, as the leader is not reaped yet.
    killpg(m_pid, SIGKILL);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(m_mutex);
    waitpid(m_pid, nullptr, 0);
    m_bReaped = true;
}

void CBrowserConnection::Dispatch(const char* text, std::size_t size) {
    // Text that is not a JSON object gives an empty object, which has neither id nor method and
    // ends in the ignored branch.
    const QJsonObject m =
        QJsonDocument::fromJson(QByteArray::fromRawData(text, qsizetype(size))).object();
    // Replies carry the id of their command; events carry none.
    if (m.contains(QLatin1String("id"))) {
        const int id = m.value(QLatin1String("id")).toInt();
        std::lock_guard lock(m_mutex);
        const auto waiting = m_replies.find(id);
        // The reply to a Send, or to a Call that has stopped waiting.
        if (waiting == m_replies.end())
            return;
        SReply& r = waiting->second;
        r.done = true;
        if (m.contains(QLatin1String("error"))) {
            r.error = true;
            r.message = Text(m.value(QLatin1String("error")).toObject().value("message"));
        } else {
            r.result = m.value(QLatin1String("result")).toObject();
        }
        m_changed.notify_all();
        return;
    }
    const QString method = m.value(QLatin1String("method")).toString();
    const QJsonObject params = m.value(QLatin1String("params")).toObject();
    // Events of a tab carry its sessionId because tabs are attached flattened; the browser's own
    // events have none.
    const std::string session = Text(m.value(QLatin1String("sessionId")));
    STabMessage event;
    if (method == QLatin1String("Fetch.requestPaused")) {
        const QJsonObject request = params.value(QLatin1String("request")).toObject();
        event.kind = ETabEvent::RequestPaused;
        event.request.id = Text(params.value(QLatin1String("requestId")));
        event.request.url = Text(request.value(QLatin1String("url")));
        event.request.method = Text(request.value(QLatin1String("method")));
        event.request.resourceType = Text(params.value(QLatin1String("resourceType")));
        const QJsonObject headers = request.value(QLatin1String("headers")).toObject();
        // A header value that is not a string becomes empty.
        for (auto h = headers.begin(); h != headers.end(); ++h)
            event.request.headers.emplace_back(h.key().toStdString(), Text(h.value()));
        event.frameId = Text(params.value(QLatin1String("frameId")));
    } else if (method == QLatin1String("Page.loadEventFired")) {
        event.kind = ETabEvent::Loaded;
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QLatin1String("frame")).toObject();
        // Frames with a parent are subframes; only the top frame's navigations are queued.
        if (frame.contains(QLatin1String("parentId")))
            return;
        event.kind = ETabEvent::Navigated;
        event.request.url = Text(frame.value(QLatin1String("url")));
        event.frameId = Text(frame.value(QLatin1String("id")));
    } else if (method == QLatin1String("Page.javascriptDialogOpening")) {
        // alert(), confirm() and beforeunload would hold the page (and the
        // next navigation) until someone answers.
        Send(session, "Page.handleJavaScriptDialog", R"({"accept":true})");
        return;
    } else if (method == QLatin1String("Inspector.targetCrashed") ||
               method == QLatin1String("Target.detachedFromTarget")) {
        // targetCrashed arrives on the tab's own session; detachedFromTarget arrives on the
        // browser's session with the tab's sessionId in its params.
        const std::string gone =
            session.empty() ? Text(params.value(QLatin1String("sessionId"))) : session;
        std::lock_guard lock(m_mutex);
        // A session closed here detaches as expected and is forgotten; any other detach or crash
        // marks the session crashed and wakes its waiters.
        if (m_closed.erase(gone)) {
            m_sessions.erase(gone);
            return;
        }
        m_sessions[gone].crashed = true;
        m_changed.notify_all();
        return;
    } else {
        return;
    }
    std::lock_guard lock(m_mutex);
    // Events without a session, or of a session closed here, are not queued.
    if (session.empty() || m_closed.count(session))
        return;
    m_sessions[session].events.push_back(std::move(event));
    m_changed.notify_all();
}

// ---------------------------------------------------------------------------

CBrowserTab::CBrowserTab(std::shared_ptr<CBrowserConnection> connection, std::string targetId,
                         std::string sessionId)
    : m_connection(std::move(connection)), m_targetId(std::move(targetId)),
      m_sessionId(std::move(sessionId)) {}

CBrowserTab::~CBrowserTab() {
    // The tab's shared_ptr keeps the connection alive until this close has been sent.
    m_connection->Close(m_sessionId, m_targetId);
}

bool CBrowserTab::Navigate(const std::string& url) {
    // Its reply comes only once the document is in, which is answered by
    // the caller through Next: nobody waits for it.
    return !Crashed() &&
           m_connection->Send(m_sessionId, "Page.navigate", "{\"url\":" + Quoted(url) + "}");
}

ETabEvent CBrowserTab::Next(std::chrono::milliseconds timeout, CPausedRequest& request) {
    STabMessage m;
    const ETabEvent e = m_connection->Next(m_sessionId, timeout, m);
    if (e == ETabEvent::RequestPaused || e == ETabEvent::Navigated) {
        // For Navigated only url is filled in; mainDocument is true only for a paused Document
        // request in the frame whose id equals the tab's target id.
        request = std::move(m.request);
        request.mainDocument = e == ETabEvent::RequestPaused &&
                               request.resourceType == "Document" && m.frameId == m_targetId;
    }
    return e;
}

bool CBrowserTab::Fulfill(const std::string& id, int status,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body) {
    // The params are built as JSON text: headers as an array of name and value objects, the body
    // in base64.
    std::string params = "{\"requestId\":" + Quoted(id) +
                         ",\"responseCode\":" + std::to_string(status) + ",\"responseHeaders\":[";
    for (std::size_t i = 0; i < headers.size(); ++i) {
        params += i ? ",{\"name\":" : "{\"name\":";
        AppendQuoted(params, headers[i].first);
        params += ",\"value\":";
        AppendQuoted(params, headers[i].second);
        params += '}';
    }
    params += "],\"body\":\"";
    AppendBase64(params, body);
    params += "\"}";
    const auto r = m_connection->Call(m_sessionId, "Fetch.fulfillRequest", params, kCallTimeout);
    // m_bSuspect stays set once set; Release closes a suspect tab instead of pooling it.
    m_bSuspect = m_bSuspect || r.timedOut;
    return r.ok;
}

bool CBrowserTab::Fail(const std::string& id, const char* reason) {
    const auto r = m_connection->Call(
        m_sessionId, "Fetch.failRequest",
        "{\"requestId\":" + Quoted(id) + ",\"errorReason\":" + Quoted(reason) + "}", kCallTimeout);
    m_bSuspect = m_bSuspect || r.timedOut;
    return r.ok;
}

std::optional<std::string> CBrowserTab::Evaluate(const std::string& expression,
                                                 std::chrono::milliseconds timeout) {
    const auto r = m_connection->Call(
        m_sessionId, "Runtime.evaluate",
        "{\"expression\":" + Quoted(expression) + ",\"returnByValue\":true}", timeout);
    m_bSuspect = m_bSuspect || r.timedOut;
    // exceptionDetails means the script threw; that also gives nullopt.
    if (!r.ok || r.result.contains(QLatin1String("exceptionDetails")))
        return std::nullopt;
    const QJsonObject result = r.result.value(QLatin1String("result")).toObject();
    const QJsonValue value = result.value(QLatin1String("value"));
    if (value.isString())
        return value.toString().toStdString();
    // An undefined result gives the text "null".
    if (value.isUndefined())
        return std::string("null");
    // A JSON document is an object or an array: the value goes in one and
    // comes out of its brackets again.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return json.mid(1, json.size() - 2).toStdString();
}

bool CBrowserTab::Crashed() const {
    return m_connection->SessionCrashed(m_sessionId);
}

// Queued events of the page before are dropped first, with their paused requests failed. Success
// needs a Navigated to about:blank followed by a Loaded; a Loaded before that navigation leaves
// blank false and is passed over.
bool CBrowserTab::Reset() {
    m_connection->DropEvents(m_sessionId);
    if (!m_connection->Call(m_sessionId, "Page.navigate", R"({"url":"about:blank"})", kCallTimeout)
             .ok)
        return false;
    // Done once about:blank has loaded; what the page before left behind
    // is failed or dropped on the way.
    const auto deadline = std::chrono::steady_clock::now() + kCallTimeout;
    bool blank = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        CPausedRequest r;
        switch (Next(left, r)) {
        case ETabEvent::RequestPaused:
            Fail(r.id, "Aborted");
            break;
        case ETabEvent::Navigated:
            blank = r.url == "about:blank";
            break;
        case ETabEvent::Loaded:
            if (blank) {
                // Whatever came after the load is dropped too, so the next user starts with an
                // empty queue.
                m_connection->DropEvents(m_sessionId);
                return true;
            }
            break;
        case ETabEvent::Crashed:
        case ETabEvent::Timeout:
            return false;
        }
    }
}

// ---------------------------------------------------------------------------

CBrowser::CLease::CLease(CLease&& other) noexcept
    : m_browser(std::exchange(other.m_browser, nullptr)),
      m_tab(std::exchange(other.m_tab, nullptr)) {}

// The tab held before is given back before the other lease's tab is taken over.
CBrowser::CLease& CBrowser::CLease::operator=(CLease&& other) noexcept {
    if (this != &other) {
        if (m_tab)
            m_browser->Release(m_tab);
        m_browser = std::exchange(other.m_browser, nullptr);
        m_tab = std::exchange(other.m_tab, nullptr);
    }
    return *this;
}

CBrowser::CLease::~CLease() {
    if (m_tab)
        m_browser->Release(m_tab);
}

// What is let go under the browser's lock and destroyed after it: closing a
// tab writes to the pipe, and a dead browser's reader is joined.
struct CBrowser::SGraveyard {
    std::vector<std::unique_ptr<CBrowserTab>> tabs;
    std::shared_ptr<CBrowserConnection> connection;
};

CBrowser::CBrowser(CBrowserOptions options) : m_options(std::move(options)) {}

// Leased tabs go too: every tab and the connection are destroyed once the lock is released.
CBrowser::~CBrowser() {
    SGraveyard dead;
    std::lock_guard lock(m_mutex);
    DropLocked(dead);
    for (STab& t : m_tabs)
        dead.tabs.push_back(std::move(t.tab));
    m_tabs.clear();
}

bool CBrowser::Start(std::string& error) {
    std::unique_lock lock(m_mutex);
    return RunningLocked(lock, error) != nullptr;
}

// One launch at a time: m_bStarting makes others wait, and the launch runs without the lock since
// it can take up to kStartTimeout. Each launch after the first counts as a restart.
std::shared_ptr<CBrowserConnection> CBrowser::RunningLocked(std::unique_lock<std::mutex>& lock,
                                                            std::string& error) {
    while (m_bStarting)
        m_changed.wait(lock);
    if (m_connection && !m_connection->Dead())
        return m_connection;
    m_bStarting = true;
    lock.unlock();
    auto started = CBrowserConnection::Launch(m_options, error);
    lock.lock();
    m_bStarting = false;
    m_changed.notify_all();
    if (!started)
        return nullptr;
    if (m_bEverStarted)
        ++m_restarts;
    m_bEverStarted = true;
    m_bLeasedSinceStart = false;
    m_connection = started;
    return started;
}

// Leased tabs stay in m_tabs; once given back, Release finds their connection differs from
// m_connection and closes them.
void CBrowser::DropLocked(SGraveyard& dead) {
    if (m_connection)
        m_connection->Kill();
    dead.connection = std::move(m_connection);
    // Leased tabs go when they come back.
    for (auto t = m_tabs.begin(); t != m_tabs.end();) {
        if (t->leased) {
            ++t;
        } else {
            dead.tabs.push_back(std::move(t->tab));
            t = m_tabs.erase(t);
        }
    }
}

std::unique_ptr<CBrowserTab>
CBrowser::OpenTab(const std::shared_ptr<CBrowserConnection>& connection, std::string& error) {
    // Each tab is a new window, so it gets the window size given at launch.
    auto r = connection->Call("", "Target.createTarget",
                              R"({"url":"about:blank","newWindow":true})", kCallTimeout);
    if (!r.ok) {
        error = "the browser opened no tab: " + r.error;
        return nullptr;
    }
    const std::string targetId = Text(r.result.value(QLatin1String("targetId")));
    // flatten makes the tab's messages travel on the same pipe tagged with its sessionId, which is
    // how Dispatch routes them.
    r = connection->Call("", "Target.attachToTarget",
                         "{\"targetId\":" + Quoted(targetId) + ",\"flatten\":true}", kCallTimeout);
    if (!r.ok) {
        // No session exists yet, so the target is closed directly.
        connection->Send("", "Target.closeTarget", "{\"targetId\":" + Quoted(targetId) + "}");
        error = "the browser opened no tab: " + r.error;
        return nullptr;
    }
    std::unique_ptr<CBrowserTab> tab(
        new CBrowserTab(connection, targetId, Text(r.result.value(QLatin1String("sessionId")))));
    const std::string metrics = "{\"width\":" + std::to_string(m_options.width) +
                                ",\"height\":" + std::to_string(m_options.height) +
                                ",\"deviceScaleFactor\":1,\"mobile\":false}";
    // Fetch.enable with "*" at the request stage pauses each request of the tab for the caller to
    // answer; Page.enable brings the load and navigation events. A failure destroys the tab, which
    // closes its target.
    for (const auto& [method, params] : {
             std::pair<const char*, std::string>{
                 "Fetch.enable", R"({"patterns":[{"urlPattern":"*","requestStage":"Request"}]})"},
             {"Page.enable", "{}"},
             {"Emulation.setDeviceMetricsOverride", metrics},
             {"Emulation.setFocusEmulationEnabled", R"({"enabled":true})"},
         }) {
        r = connection->Call(tab->m_sessionId, method, params, kCallTimeout);
        if (!r.ok) {
            error = "the browser's tab did not take " + std::string(method) + ": " + r.error;
            return nullptr;
        }
    }
    // Events raised while the tab was set up are dropped, their paused requests failed.
    connection->DropEvents(tab->m_sessionId);
    return tab;
}

// Returns an empty lease when cancel or stop is set, when the browser cannot be launched, or when
// opening a tab fails twice in a row. Each turn releases the lock and destroys its graveyard
// before the next.
CBrowser::CLease CBrowser::Acquire(const CEvent* cancel, const CEvent* stop, std::string& error) {
    int failedOpens = 0;
    for (;;) {
        if ((cancel && cancel->Test()) || (stop && stop->Test()))
            return {};
        SGraveyard dead;
        std::unique_lock lock(m_mutex);
        // Another thread is launching the browser; look again after a short wait.
        if (m_bStarting) {
            m_changed.wait_for(lock, kPoll);
            continue;
        }
        if (!m_connection || m_connection->Dead()) {
            DropLocked(dead);
            if (!RunningLocked(lock, error))
                return {};
            continue;
        }
        const std::int64_t memory = m_connection->Memory();
        m_peakMemory = std::max(m_peakMemory, memory);
        if (m_options.memoryCapBytes > 0) {
            const bool idle =
                std::none_of(m_tabs.begin(), m_tabs.end(), [](const STab& t) { return t.leased; });
            // Only after a lease since the launch, so a fresh browser over the cap is not dropped
            // again at once. With a cap of 1000 MB it is dropped when all tabs are free and it
            // holds more than 1000, or at any time past 1500.
            if (m_bLeasedSinceStart && ((idle && memory > m_options.memoryCapBytes) ||
                                        memory > m_options.memoryCapBytes / 2 * 3)) {
                DropLocked(dead);
                continue;
            }
        }
        // Three quarters of the cap: 750 MB for a cap of 1000.
        const bool heavy =
            m_options.memoryCapBytes > 0 && memory > m_options.memoryCapBytes / 4 * 3;
        // Only tabs of the current connection are handed out.
        const auto free = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const STab& t) {
            return !t.leased && t.tab->m_connection == m_connection;
        });
        if (free != m_tabs.end()) {
            free->leased = true;
            CBrowserTab* tab = free->tab.get();
            lock.unlock();
            // Past three quarters of the cap, a used tab is not reset but
            // closed and opened anew: the process that held its pages goes
            // with it, where the cap alone would wait for all five to be
            // free at once.
            if (!tab->m_bUsed || (!heavy && tab->Reset())) {
                tab->m_bUsed = true;
                return Lease(tab);
            }
            // Marked suspect so Release closes it; the loop then opens a tab in its place.
            tab->m_bSuspect = true;
            Release(tab);
            continue;
        }
        // Tabs already open plus those being opened stay below the configured count, at least one.
        if (static_cast<int>(m_tabs.size()) + m_opening < std::max(1, m_options.tabs)) {
            ++m_opening;
            const auto connection = m_connection;
            lock.unlock();
            auto tab = OpenTab(connection, error);
            lock.lock();
            --m_opening;
            m_changed.notify_all();
            if (!tab) {
                // A browser that cannot open a tab is no use as it is: the
                // next try starts it again, and a second failure is final.
                if (++failedOpens >= 2)
                    return {};
                DropLocked(dead);
                continue;
            }
            // The browser was replaced while the tab opened; the tab belongs to the old one and is
            // closed.
            if (connection != m_connection) {
                dead.tabs.push_back(std::move(tab));
                continue;
            }
            failedOpens = 0;
            tab->m_bUsed = true;
            CBrowserTab* raw = tab.get();
            // Added already leased.
            m_tabs.push_back({std::move(tab), true});
            m_bLeasedSinceStart = true;
            return CLease(this, raw);
        }
        m_changed.wait_for(lock, kPoll);
    }
}

CBrowser::CLease CBrowser::Lease(CBrowserTab* tab) {
    std::lock_guard lock(m_mutex);
    m_bLeasedSinceStart = true;
    return CLease(this, tab);
}

void CBrowser::Release(CBrowserTab* tab) {
    SGraveyard dead;
    std::lock_guard lock(m_mutex);
    const auto t = std::find_if(m_tabs.begin(), m_tabs.end(),
                                [&](const STab& s) { return s.tab.get() == tab; });
    if (t == m_tabs.end())
        return;
    // A suspect or crashed tab, or one of an earlier browser, is closed once the lock is released;
    // any other goes back to the pool.
    if (tab->m_bSuspect || tab->Crashed() || tab->m_connection != m_connection) {
        dead.tabs.push_back(std::move(t->tab));
        m_tabs.erase(t);
    } else {
        t->leased = false;
    }
    // Wakes Acquire calls waiting for a free tab.
    m_changed.notify_all();
}

void CBrowser::Kill() {
    SGraveyard dead;
    std::lock_guard lock(m_mutex);
    DropLocked(dead);
}

void CBrowser::Restart() {
    // The next Acquire launches a new browser.
    Kill();
}

std::int64_t CBrowser::Memory() const {
    std::lock_guard lock(m_mutex);
    // m_peakMemory is also raised here, though the method is const.
    const std::int64_t memory = m_connection ? m_connection->Memory() : 0;
    m_peakMemory = std::max(m_peakMemory, memory);
    return memory;
}

std::int64_t CBrowser::PeakMemory() const {
    std::lock_guard lock(m_mutex);
    return m_peakMemory;
}

int CBrowser::Restarts() const {
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

} // namespace pg
