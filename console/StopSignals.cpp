/*
 * Carries SIGINT, SIGTERM and SIGWINCH from the handler to a watcher thread through a pipe: the
 * handler writes one byte per signal, and the watcher, polling the pipe's read end, calls the stop
 * or resize callback for each byte. A stop counter lets only the first stop signal become a byte;
 * a later one writes the exit text to standard output and ends the process with status 128 plus
 * the signal number. Start creates the pipe and the watcher before it installs the handlers; Stop
 * puts the defaults back, sends a quit byte, joins the watcher and closes the pipe.
 */
#include "console/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pg {
namespace {

int g_pipe[2] = {-1, -1};
// Stop signals since Start; the handler's fetch_add tells the first one from the later ones.
std::atomic<int> g_stopSignals{0};
std::atomic<const char*> g_exitText{nullptr};

constexpr char kStopByte = 's';
constexpr char kResizeByte = 'w';
constexpr char kQuitByte = 'q';

// The handler reads these atomics, which is usable from a signal handler only if they are
// lock-free.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void OnSignal(int sig) {
    // The handler's write may change errno under the interrupted code, so errno is put back before
    // returning.
    const int savedErrno = errno;
    if (sig == SIGWINCH) {
        char c = kResizeByte;
        [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
    } else if (g_stopSignals.fetch_add(1) == 0) {
        char c = kStopByte;
        [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
    } else {
        if (const char* text = g_exitText.load()) {
            [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, text, std::strlen(text));
        }
        // 128 plus the signal is the shell's convention, so SIGINT (2) exits with 130.
        _exit(128 + sig);
    }
    errno = savedErrno;
}

void Install(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a question waiting on the terminal sees the signal.
    sa.sa_flags = sig == SIGWINCH ? SA_RESTART : 0;
    sigaction(sig, &sa, nullptr);
}

} // namespace

void CStopSignals::SetExitText(const char* text) {
    g_exitText.store(text);
}

bool CStopSignals::Start(std::function<void()> onStop, std::function<void()> onResize) {
    if (m_watcher.joinable())
        return true;
    // Nonblocking, so the handler's write never blocks: on a full pipe it fails with EAGAIN and
    // that byte is lost.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    m_onStop = std::move(onStop);
    m_onResize = std::move(onResize);
    // Reset so that, after a Stop and a new Start, the next Ctrl+C counts as the first one.
    g_stopSignals.store(0);
    m_watcher = std::thread([this] {
        for (;;) {
            pollfd p{g_pipe[0], POLLIN, 0};
            if (poll(&p, 1, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            char bytes[64];
            // Up to 64 bytes at once, handled in order; a quit byte ends the thread even when
            // bytes after it are still unread.
            ssize_t n = read(g_pipe[0], bytes, sizeof bytes);
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == kQuitByte)
                    return;
                if (bytes[i] == kStopByte && m_onStop)
                    m_onStop();
                else if (bytes[i] == kResizeByte && m_onResize)
                    m_onResize();
            }
        }
    });
    // Installed only once the pipe and the watcher exist, so the first signal always finds a write
    // end.
    Install(SIGINT, OnSignal);
    Install(SIGTERM, OnSignal);
    Install(SIGWINCH, OnSignal);
    return true;
}

void CStopSignals::Stop() {
    if (!m_watcher.joinable())
        return;
    Install(SIGINT, SIG_DFL);
    Install(SIGTERM, SIG_DFL);
    Install(SIGWINCH, SIG_DFL);
    char c = kQuitByte;
    while (write(g_pipe[1], &c, 1) < 0 && (errno == EINTR || errno == EAGAIN))
        std::this_thread::yield(); // the watcher is draining a full pipe
    m_watcher.join();
    // Closed only after the join, so the watcher never polls a closed descriptor.
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_exitText.store(nullptr);
}

} // namespace pg
