/*
 * Starts other programs for tests and gathers what they write. The constructor forks, and the
 * child resets SIGPIPE and SIGXFSZ, applies the setup's file-size limit and capability drops, and
 * connects /dev/null, the pipes and the folder before exec, while the parent keeps the read ends.
 * ReadSome polls both pipes into m_result, and WaitForOutput, ReadFor and Finish loop over it
 * under their own deadlines. Finish reaps the child and sets m_pid to -1, so the destructor only
 * kills a child that was never finished. RunOnTerminal does the same on a pseudo-terminal, typing
 * replies as prompts appear.
 */
#include "support/ChildProcess.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pg::test {

namespace {

using namespace std::chrono_literals;

// Pointers into strings, ended by a null one, as exec takes them.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    // exec needs the null pointer that ends the list; the pointers stay valid only while strings
    // is alive and unchanged.
    pointers.push_back(nullptr);
    return pointers;
}

// The test's environment with the setup's entries over it; made before the
// fork, since the child may only do what is safe after one.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        // The length keeps the '=', so "HOME=/root" gives 5: an extra "HOME=/tmp" replaces it, but
        // "HOMEX=1" does not.
        const std::size_t nameLength =
            equals ? static_cast<std::size_t>(equals - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.compare(0, nameLength, *e, nameLength) == 0;
        if (!replaced)
            all.emplace_back(*e);
    }
    // The extras come after the kept entries, so each name appears only once.
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

int StatusOf(int waitStatus) {
    // A child killed by SIGKILL (9) gives 137, as shells report it.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::filesystem::path& cwd,
                           const ChildSetup& setup) {
    int out[2], err[2];
    // O_CLOEXEC closes the originals at exec; the copies dup2 makes as 1 and 2 lack the flag and
    // survive.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    std::vector<char*> args = Pointers(argv);
    std::vector<std::string> environment = Environment(setup.environment);
    std::vector<char*> envp = Pointers(environment);
    const std::string dir = cwd.string();
    m_pid = fork();
    if (m_pid == 0) {
        // Ignored signals stay ignored across exec, so any the test process ignores are reset
        // here.
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        if (setup.fileSizeLimit) {
            // With the soft and hard limits equal, the child cannot raise the limit; a write past
            // it raises SIGXFSZ, whose default ends the program.
            rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(125);
        }
        // A capability dropped from the bounding set is not regained at exec; if the drop is
        // refused, the child ends with 125.
        if (setup.withoutOverride)
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                    _exit(125);
        // With both 1 and 2 on out, the err pipe has no writer once the parent closes its end, so
        // it ends at once and err stays empty.
        const int errorEnd = setup.errorIntoOutput ? out[1] : err[1];
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(errorEnd, 2) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Without closing the write ends here, reads would never see end of file.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    CloseOutput();
    if (m_err >= 0)
        close(m_err);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_result.out.find(text) == std::string::npos)
        if (std::chrono::steady_clock::now() >= end || !ReadSome(100ms))
            return m_result.out.find(text) != std::string::npos;
    return true;
}

void ChildProcess::ReadFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // ReadSome returns true when poll times out, so only the deadline or the end of both pipes
    // stops this loop.
    while (std::chrono::steady_clock::now() < end && ReadSome(10ms)) {
    }
}

void ChildProcess::CloseOutput() {
    if (m_out >= 0)
        close(m_out);
    // The -1 makes poll ignore this end and keeps the destructor from closing it twice.
    m_out = -1;
}

void ChildProcess::Signal(int sig) {
    kill(m_pid, sig);
}

Outcome ChildProcess::Finish(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ReadSome(100ms))
        if (std::chrono::steady_clock::now() >= end) {
            kill(m_pid, SIGKILL);
            break;
        }
    int status = 0;
    rusage usage{};
    wait4(m_pid, &status, 0, &usage);
    m_pid = -1;
    m_result.status = StatusOf(status);
    // On Linux, ru_maxrss is in kilobytes.
    m_result.peakKb = usage.ru_maxrss;
    return m_result;
}

bool ChildProcess::ReadSome(std::chrono::milliseconds wait) {
    if (m_out < 0 && m_err < 0)
        return false;
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    // A timeout or poll error reads nothing and reports the pipes as still open, leaving the
    // decision to the callers' deadlines.
    if (poll(fds, 2, static_cast<int>(wait.count())) <= 0)
        return true;
    std::string* sinks[2] = {&m_result.out, &m_result.err};
    int* ends[2] = {&m_out, &m_err};
    for (int i = 0; i < 2; ++i) {
        if (*ends[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[65536];
        ssize_t n = read(*ends[i], buf, sizeof buf);
        if (n > 0) {
            sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else {
            close(*ends[i]);
            *ends[i] = -1;
        }
    }
    return m_out >= 0 || m_err >= 0;
}

Outcome RunChild(std::vector<std::string> argv, const std::filesystem::path& cwd,
                 const ChildSetup& setup) {
    ChildProcess child(std::move(argv), cwd, setup);
    return child.Finish();
}

Outcome RunOnTerminal(std::vector<std::string> argv, const std::filesystem::path& cwd,
                      const std::vector<std::string>& replies) {
    std::vector<char*> args = Pointers(argv);
    const std::string dir = cwd.string();
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int terminal = -1;
    // The child's standard input, output and error are the terminal, and it inherits the test's
    // environment unchanged.
    pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    Outcome result;
    if (pid < 0)
        return result;
    std::size_t asked = 0;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(terminal, buf, sizeof buf);
        if (n <= 0)
            break; // the program has ended and closed the terminal
        result.out.append(buf, static_cast<std::size_t>(n));
        std::size_t questions = 0;
        for (const char* prompt : {"[y/n]", "[c/u/f]"})
            for (std::size_t at = result.out.find(prompt); at != std::string::npos;
                 at = result.out.find(prompt, at + 1))
                ++questions;
        // Counts every prompt in the whole output so far; for example, after a second "[y/n]" with
        // asked at 1, replies[1] is sent.
        if (questions > asked && asked < replies.size()) {
            // Ctrl+D ends the input; it needs no line end.
            const std::string reply = replies[asked] + (replies[asked] == "\x04" ? "" : "\n");
            ++asked;
            if (write(terminal, reply.data(), reply.size()) < 0)
                break;
        }
    }
    kill(pid, SIGKILL); // only if it is still there after the time allowed
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    close(terminal);
    result.status = StatusOf(status);
    result.peakKb = usage.ru_maxrss;
    return result;
}

} // namespace pg::test
