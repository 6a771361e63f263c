#pragma once
// The main window: the address box, "Download", "Stop" and "Exit", the
// page-title and log boxes, five worker rows, the run's totals and, once it
// has ended, where its copy is, the menu, and the surface through which the
// run and its workers report.
//
// The engine's threads only mark what changed; a timer on the window's
// thread brings the boxes and rows up to date, so a worker never waits for
// the window. The run's questions are asked on the window's thread while the
// run thread waits for the answer; a window that is going away answers them
// itself (resume: cancel, view: no), so neither side can wait on the other.

#include "display/ProgressSurface.h"
#include "run/Crawl.h"
#include "settings/MaximizableCount.h"
#include "settings/PropertySheet.h"
#include "settings/SetAdvanced.h"
#include "settings/SetDirectoryLevel.h"
#include "settings/SetFileFormats.h"
#include "settings/SetFileSize.h"
#include "settings/SetStatus.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pg {

// Menu commands, by the numbers of the window's menu.
enum : int {
    kCmdExit = 2,
    kCmdSettingsRange = 130,
    kCmdAbout = 132,
    kCmdSettingsFormats = 135,
    kCmdHelpContents = 136,
    kCmdSettingsSize = 138,
    kCmdSettingsStatus = 140,
    kCmdSettingsLevel = 142,
    kCmdSettingsAdvanced = 144,
};

// Labels below the buttons: the run's totals, and the copy's folder.
constexpr int kTotalsLine = 1028;
constexpr int kCopyPathLine = 1029;

class CMainDlg : public QDialog, public CProgressSurface {
    Q_OBJECT
public:
    explicit CMainDlg(QWidget* parent = nullptr);
    // Stops a run still under way and waits until it has wound down.
    ~CMainDlg() override;

    // A control by its id (1000 to 1027, 2 for "E&xit").
    QWidget* Item(int id) const;
    // A menu command by its number.
    QAction* Command(int id) const;
    CPropertySheet& Sheet() { return m_sheet; }
    CCrawl& Crawl() { return m_crawl; }
    // True from an accepted "Download" until its run thread has ended.
    bool RunThreadAlive() const { return m_crawl.Busy(); }
    // True while a "Download" waits for the previous run to wind down.
    bool DownloadHeld() const { return m_bDownloadHeld; }

    // The address box's text (history, or the example address).
    QString m_strUrl;
    // Answers given on the command line, as the console takes them: to the
    // resume question (--resume, --fresh, --update; for the first download
    // only) and the view question (--view, --no-view).
    std::optional<EResumeAnswer> m_givenResume;
    std::optional<bool> m_givenView;

    bool UpdateData(bool saveAndValidate);

    void OnDownload();
    void OnStop();
    void OnCancelRow(int id);
    // Opens the settings sheet with page in front.
    void OnSettings(int page);
    void OnAbout();
    void OnHelpContents();
    // Brings the boxes and rows up to date at once (the timer does it too).
    void RefreshNow();

    // The surface's hooks and the run's questions; see
    // display/ProgressSurface.h.
    void BoxChanged(int boxId) override;
    void RowChanged(int row) override;
    bool AskYesNo(EQuestion question, const std::string& text) override;
    EResumeAnswer AskResume(const std::string& text) override;
    void ViewCopy(const std::string& path, bool isPage) override;
    void TotalsChanged() override;

signals:
    // The run thread has ended and been joined.
    void RunEnded();

public slots:
    // Enter: does nothing.
    void accept() override;
    // Exit, Escape and the close box: asks "Are you sure want to exit?".
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct CControls;
    void CreateControls();
    void ArrangeControls(const CControls& controls, CDialogUnits& du);
    void ConnectControls(const CControls& controls);
    void CreateMenu();
    void OnInitDialog();
    void StartRun();
    // On the run's thread once the run has returned: a box when it failed.
    void TellHowItEnded(ERunResult result);
    void OnRunThreadEnded();
    // The end of a run with failed fetches: the warning with its figures,
    // and "Show log".
    void ShowFailureBox(const QString& text);
    void ShowLog();
    void RefreshBox(int boxId);
    void RefreshRow(int row);
    void RefreshTotals();
    // Runs ask on the window's thread and waits for its answer; gives
    // fallback instead once the window is closing or going away.
    bool AskOnWindowThread(std::function<bool()> ask, bool fallback);

    QIcon m_hIcon;
    // The window's first size: the template's.
    QSize m_defaultSize;
    CCrawl m_crawl;
    CMaximizableCount m_pageRange;
    CSetFileFormats m_pageFormats;
    CSetFileSize m_pageSize;
    CSetDirectoryLevel m_pageLevel;
    CSetStatus m_pageStatus;
    CSetAdvanced m_pageAdvanced;
    CPropertySheet m_sheet;

    QLineEdit* m_pUrl = nullptr;
    QPlainTextEdit* m_pTitleBox = nullptr;
    QPlainTextEdit* m_pLogBox = nullptr;
    QLabel* m_pFile[kWorkerCount] = {};
    QProgressBar* m_pBar[kWorkerCount] = {};
    QLabel* m_pTotals = nullptr;
    QLabel* m_pCopyPath = nullptr;
    std::map<int, QWidget*> m_items;
    std::map<int, QAction*> m_commands;

    // What each box shows of its text.
    struct CBoxView {
        std::size_t shown = 0; // bytes of the text shown
        bool replace = false;  // the next refresh shows the whole text anew
    };
    CBoxView m_titleView;
    CBoxView m_logView;
    bool m_bWritingBox = false;
    QTimer m_refreshTimer;
    std::atomic<unsigned> m_dirtyBoxes{0};
    std::atomic<unsigned> m_dirtyRows{0};
    // The totals change a few times a second at most.
    std::atomic<bool> m_dirtyTotals{false};

    bool m_bDownloadHeld = false;
    std::atomic<bool> m_bExiting{false};
    std::mutex m_answerGuard;
    std::condition_variable m_answered;
    bool m_bAbandonAnswers = false;
};

} // namespace pg
