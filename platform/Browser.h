#pragma once
// A headless Chromium driven over its DevTools protocol on a pipe (fds 3 and
// 4 of the child). Every request a tab makes is paused before it leaves the
// browser and handed to the caller, who answers it with bytes of its own or
// fails it: the browser itself never reaches a server (a dead proxy catches
// whatever would slip past the interception).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pg {

class CEvent;
class CBrowserConnection;

struct CBrowserOptions {
    std::string program; // "" : "chromium" looked up on PATH
    int tabs = 5;        // tabs kept open, each leased to one user at a time
    // >0: the browser's processes' summed resident memory past this restarts
    // it when no tab is leased (or at once past 1.5 times it).
    std::int64_t memoryCapBytes = 0;
    int width = 1280, height = 900; // the tabs' viewport
};

struct CPausedRequest {
    std::string id;            // the protocol's requestId
    std::string url;           // absolute, without its fragment, as the browser sends it
    std::string method;        // "GET", "POST"...
    std::string resourceType;  // "Document", "Stylesheet", "Image", "Script", "Font", "Fetch"...
    bool mainDocument = false; // the tab's top-level document
    std::vector<std::pair<std::string, std::string>> headers; // what the browser would send
};

enum class ETabEvent {
    RequestPaused,
    Loaded,    // the main frame's load event
    Navigated, // the main frame holds a new document (pushState is not one); its address in url
    Crashed,   // the tab's renderer or the whole browser died
    Timeout
};

// Leased to one thread at a time; every call from that thread.
class CBrowserTab {
public:
    CBrowserTab(const CBrowserTab&) = delete;
    CBrowserTab& operator=(const CBrowserTab&) = delete;
    ~CBrowserTab();

    // Starts loading url; does not wait: the document's own request comes
    // back as a RequestPaused event first.
    bool Navigate(const std::string& url);
    // The next event, waiting at most timeout; Timeout when none came. For
    // Navigated, request.url is the new document's address.
    ETabEvent Next(std::chrono::milliseconds timeout, CPausedRequest& request);
    // Answers a paused request: status, header lines (name, value), body.
    bool Fulfill(const std::string& id, int status,
                 const std::vector<std::pair<std::string, std::string>>& headers,
                 std::string_view body);
    bool Fail(const std::string& id, const char* reason = "BlockedByClient");
    // A synchronous expression's value: a string as is, anything else as its
    // JSON (undefined as "null"); nullopt on an exception, a crash or no
    // reply within timeout. Events arriving meanwhile are queued.
    std::optional<std::string>
    Evaluate(const std::string& expression,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Crashed() const;

private:
    friend class CBrowser;
    CBrowserTab(std::shared_ptr<CBrowserConnection> connection, std::string targetId,
                std::string sessionId);
    // Back on about:blank with nothing queued; false when it did not get there.
    bool Reset();

    std::shared_ptr<CBrowserConnection> m_connection;
    std::string m_targetId; // also its main frame's id
    std::string m_sessionId;
    // A call went unanswered: the tab is replaced rather than trusted again.
    bool m_bSuspect = false;
    bool m_bUsed = false; // leased since it was last reset
};

class CBrowser {
public:
    explicit CBrowser(CBrowserOptions options);
    // Kills the browser (its whole process group) and removes its profile
    // folder. Every lease must have gone before.
    ~CBrowser();
    CBrowser(const CBrowser&) = delete;
    CBrowser& operator=(const CBrowser&) = delete;

    // Starts the browser unless it runs: false with error set when it cannot
    // (program not found, exec failure, no answer within 20 s).
    bool Start(std::string& error);

    // One tab for one user; gives it back when it goes.
    class CLease {
    public:
        CLease() = default;
        CLease(CLease&& other) noexcept;
        CLease& operator=(CLease&& other) noexcept;
        ~CLease();
        CBrowserTab* operator->() const { return m_tab; }
        CBrowserTab& operator*() const { return *m_tab; }
        explicit operator bool() const { return m_tab != nullptr; }

    private:
        friend class CBrowser;
        CLease(CBrowser* browser, CBrowserTab* tab) : m_browser(browser), m_tab(tab) {}
        CBrowser* m_browser = nullptr;
        CBrowserTab* m_tab = nullptr;
    };
    // A free tab, reset to about:blank (waits for one; starts or restarts
    // the browser as needed); empty when stop or cancel is set (looked at
    // every 200 ms at least) or the browser cannot start (error set).
    CLease Acquire(const CEvent* cancel, const CEvent* stop, std::string& error);

    // Kills the browser at once: every leased tab's Next and Evaluate
    // return Crashed or nullopt promptly. A later Acquire starts a new one.
    void Kill();
    // The caller saw no reply where one was due: kills the browser so that
    // it is started again.
    void Restart();

    // The browser's processes' summed resident memory now, in bytes (0 when
    // it is not running); and the most seen.
    std::int64_t Memory() const;
    std::int64_t PeakMemory() const;
    // How many times it was started again after a crash, hang, kill or the cap.
    int Restarts() const;

private:
    struct SGraveyard;
    struct STab {
        std::unique_ptr<CBrowserTab> tab;
        bool leased = false;
    };
    CLease Lease(CBrowserTab* tab);
    void Release(CBrowserTab* tab);
    // Under m_mutex: the running browser, started when it is not.
    std::shared_ptr<CBrowserConnection> RunningLocked(std::unique_lock<std::mutex>& lock,
                                                      std::string& error);
    // Under m_mutex: kills the browser and lets it go with the tabs nobody holds.
    void DropLocked(SGraveyard& dead);
    std::unique_ptr<CBrowserTab> OpenTab(const std::shared_ptr<CBrowserConnection>& connection,
                                         std::string& error);

    const CBrowserOptions m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<CBrowserConnection> m_connection;
    std::vector<STab> m_tabs;
    int m_opening = 0;        // tabs being opened outside the lock
    bool m_bStarting = false; // a thread starts the browser outside the lock
    bool m_bEverStarted = false;
    // The memory cap leaves a browser alone until it has served a lease:
    // one just started may already be past a small cap.
    bool m_bLeasedSinceStart = false;
    int m_restarts = 0;
    mutable std::int64_t m_peakMemory = 0;
};

} // namespace pg
