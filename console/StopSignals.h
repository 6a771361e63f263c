#pragma once
// Ctrl+C and SIGTERM for the console front end. The first one asks the run
// to stop; a second one ends the program at once. The handler only writes a
// byte to a pipe (or calls _exit): the reaction runs on a watcher thread,
// where it may take locks. SIGWINCH is passed on the same way.

#include <functional>
#include <thread>

namespace pg {

class CStopSignals {
public:
    CStopSignals() = default;
    ~CStopSignals() { Stop(); }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Installs the handlers and starts the watcher. onStop runs once, on the
    // watcher thread, for the first SIGINT or SIGTERM; onResize for every
    // SIGWINCH. Returns false when no pipe could be made (signals then keep
    // their default effect).
    bool Start(std::function<void()> onStop, std::function<void()> onResize);
    // Puts the default handlers back and ends the watcher.
    void Stop();

    // Bytes written to standard output if a second signal ends the program,
    // so that the terminal is left usable; nullptr for none. The text must
    // stay valid for as long as the handlers are installed.
    static void SetExitText(const char* text);

private:
    std::thread m_watcher;
    std::function<void()> m_onStop;
    std::function<void()> m_onResize;
};

} // namespace pg
