#pragma once
// The application object: owns the QApplication, shows the main window
// modally and returns once it has been closed.

#include <QString>

#include <memory>

class QApplication;

namespace pg {
struct CConsoleOptions;
}

namespace pg {

class CMainApp {
public:
    // argc must outlive the object (Qt keeps a reference to it).
    CMainApp(int& argc, char** argv);
    ~CMainApp();
    CMainApp(const CMainApp&) = delete;
    CMainApp& operator=(const CMainApp&) = delete;

    // Shows the main window, with the command line's address in its box
    // and its settings and answers for the window's downloads, and returns
    // when the user has confirmed the exit. Always false: the program ends
    // afterwards.
    bool InitInstance(const CConsoleOptions& options);

private:
    std::unique_ptr<QApplication> m_pApp;
};

} // namespace pg
