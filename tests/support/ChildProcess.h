#pragma once
// Another program run by a test: its exit status, what it wrote, how much
// memory it took. Either on pipes, with /dev/null as its standard input, or
// on a terminal of its own that a test types replies into.

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace pg::test {

struct Outcome {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err; // empty when it went into out
    long peakKb = 0; // the child's peak resident memory
};

// What the child does to itself between fork and exec.
struct ChildSetup {
    rlim_t fileSizeLimit = 0; // bytes; 0 for none
    // Root writes into read-only folders; without these capabilities, even
    // after exec, it meets the permission bits like anyone else.
    bool withoutOverride = false;
    // "NAME=value", added to (or replacing in) the test's own environment.
    std::vector<std::string> environment;
    // Standard error on the same pipe as standard output, interleaved as a
    // terminal would show them.
    bool errorIntoOutput = false;
};

// A program, running, with its standard output and error on pipes and
// /dev/null as its standard input. Signals have their default dispositions
// in it, SIGPIPE and SIGXFSZ included: whatever it ignores, it ignores itself.
// A program that could not be started ends with 125 (its setup failed),
// 126 (no folder or descriptors) or 127 (no such program).
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, const std::filesystem::path& cwd,
                 const ChildSetup& setup = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until the output holds text; false when it ended or time ran out.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Reads both outputs for the time given, or until they end.
    void ReadFor(std::chrono::milliseconds time);
    // The reader of standard output goes away, as `| head -1` does.
    void CloseOutput();
    void Signal(int sig);

    // Reads the outputs to their end and waits for the program; a program
    // still running after limit is killed and counts as killed.
    Outcome Finish(std::chrono::milliseconds limit = std::chrono::seconds(120));

private:
    // False once both pipes have ended (or been closed here).
    bool ReadSome(std::chrono::milliseconds wait);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    Outcome m_result;
};

// Runs a program to its end (or for at most two minutes) on pipes.
Outcome RunChild(std::vector<std::string> argv, const std::filesystem::path& cwd,
                 const ChildSetup& setup = {});

// A program on a terminal of its own (24 x 80): standard input, output and
// error are the terminal, so everything is in out. Replies are typed when the
// screen asks ("[y/n]" or "[c/u/f]"); "\x04" is Ctrl+D, the end of the input.
Outcome RunOnTerminal(std::vector<std::string> argv, const std::filesystem::path& cwd,
                      const std::vector<std::string>& replies);

} // namespace pg::test
