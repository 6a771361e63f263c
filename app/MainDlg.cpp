#include "app/MainDlg.h"

#include "app/AboutDlg.h"
#include "app/Resources.h"
#include "console/ProgramInfo.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"
#include "settings/MessageBox.h"
#include "workers/RunEvents.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace pg {
namespace {

constexpr int kUrlBox = 1000;
constexpr int kDownloadButton = 1001;
constexpr int kStopButton = 1004;
constexpr int kExitButton = 2;
constexpr int kFirstBar = 1013;
constexpr int kFirstCancel = 1018;
constexpr int kFirstFile = 1023;

// Rows' positions in dialog units: labels, bars and buttons do not share
// one line exactly.
constexpr int kLabelY[kWorkerCount] = {89, 106, 124, 139, 156};
constexpr int kBarY[kWorkerCount] = {91, 108, 126, 142, 158};
constexpr int kCancelY[kWorkerCount] = {89, 105, 123, 139, 156};

} // namespace

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent), m_hIcon(LoadAppIcon()), m_sheet(this) {
    m_strUrl = QString::fromLatin1(keys::kHistoryDefault);
    setWindowTitle(QStringLiteral("Pagegatherer"));
    // A fixed frame that can be minimised but not maximised.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    CreateControls();
    CreateMenu();
    OnInitDialog();

    connect(&m_refreshTimer, &QTimer::timeout, this, &CMainDlg::RefreshNow);
    m_refreshTimer.start(50);
}

CMainDlg::~CMainDlg() {
    // The run and its workers use m_job and this surface: they must be gone
    // before either is. Questions of the run are answered without the user
    // from here on, so the run cannot wait on this thread while it waits.
    m_bExiting = true;
    {
        std::lock_guard lock(m_answerGuard);
        m_bAbandonAnswers = true;
    }
    m_answered.notify_all();
    if (m_runThread.joinable()) {
        g_hStopEvent.Set();
        m_runThread.join();
    }
    m_job.m_pOwner = nullptr;
}

void CMainDlg::CreateControls() {
    auto* client = new QWidget(this);
    CDialogUnits du(font());

    // Template order: also the creation order, and so the tab order.
    auto label = [&](const QString& text, int x, int y, int cx, int cy) {
        auto* l = new QLabel(text, client);
        du.Place(l, x, y, cx, cy);
        return l;
    };
    auto button = [&](int id, const QString& text, int x, int y, int cx, int cy) {
        auto* b = new QPushButton(text, client);
        // Enter presses the button that has the focus and nothing else.
        b->setAutoDefault(false);
        du.Place(b, x, y, cx, cy);
        m_items[id] = b;
        return b;
    };
    auto textBox = [&](int id, int x, int y, int cx, int cy) {
        auto* e = new QPlainTextEdit(client);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setTabChangesFocus(true);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Shown only when needed, the horizontal bar would come in after a
        // long line (a summary with a deep folder), once the box has been
        // scrolled to its end, and take the last line out of view.
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The box shows what the engine keeps of its text, no more: the
        // oldest lines go as new ones come (one more block for the empty
        // line after the last line end).
        e->setMaximumBlockCount(static_cast<int>(kKeptLines) + 1);
        // A box shows the end of its text (RefreshBox puts it there), also
        // when its range grows after the text was put in: the layout may
        // come a moment later.
        QScrollBar* bar = e->verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, e, [bar](int, int max) { bar->setValue(max); });
        du.Place(e, x, y, cx, cy);
        m_items[id] = e;
        return e;
    };

    QLabel* urlLabel = label(QStringLiteral("S&ite URL:"), 7, 9, 30, 8);
    m_pUrl = new QLineEdit(client);
    du.Place(m_pUrl, 44, 7, 218, 14);
    m_items[kUrlBox] = m_pUrl;
    urlLabel->setBuddy(m_pUrl);
    QPushButton* download = button(kDownloadButton, QStringLiteral("&Download"), 263, 7, 50, 14);
    QLabel* titleLabel = label(QStringLiteral("&Page title:"), 7, 25, 34, 8);
    m_pTitleBox = textBox(kTitleBox, 7, 35, 306, 46);
    titleLabel->setBuddy(m_pTitleBox);
    QLabel* logLabel = label(QStringLiteral("&Analyze result:"), 7, 172, 49, 8);
    m_pLogBox = textBox(kLogBox, 7, 183, 306, 105);
    logLabel->setBuddy(m_pLogBox);
    QPushButton* stop = button(kStopButton, QStringLiteral("&Stop"), 68, 297, 50, 14);
    QPushButton* exit = button(kExitButton, QStringLiteral("E&xit"), 179, 297, 50, 14);
    for (int i = 0; i < kWorkerCount; ++i) {
        m_pFile[i] = label(QStringLiteral("File%1").arg(i + 1), 42, kLabelY[i], 191, 8);
        m_items[kFirstFile + i] = m_pFile[i];
    }
    for (int i = 0; i < kWorkerCount; ++i) {
        m_pBar[i] = new QProgressBar(client);
        m_pBar[i]->setTextVisible(false);
        m_pBar[i]->setRange(0, 100);
        m_pBar[i]->setValue(0);
        du.Place(m_pBar[i], 238, kBarY[i], 42, 6);
        m_items[kFirstBar + i] = m_pBar[i];
    }
    for (int i = 0; i < kWorkerCount; ++i) {
        QPushButton* cancel =
            button(kFirstCancel + i, QStringLiteral("Cancel"), 280, kCancelY[i], 33, 10);
        connect(cancel, &QPushButton::clicked, this, [this, i] { OnCancelRow(kFirstCancel + i); });
    }
    for (int i = 0; i < kWorkerCount; ++i)
        label(QStringLiteral("Thread%1:").arg(i + 1), 7, kLabelY[i], 30, 8);
    // Below everything, so that the rows and boxes keep their places.
    m_pTotals = label(QString(), 7, 316, 306, 8);
    m_items[kTotalsLine] = m_pTotals;
    m_pCopyPath = label(QString(), 7, 326, 306, 8);
    // The path can be selected and copied.
    m_pCopyPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_items[kCopyPathLine] = m_pCopyPath;
    client->setFixedSize(du.Apply(320, 338));

    connect(download, &QPushButton::clicked, this, &CMainDlg::OnDownload);
    connect(stop, &QPushButton::clicked, this, &CMainDlg::OnStop);
    connect(exit, &QPushButton::clicked, this, &CMainDlg::reject);
    // Whatever the user types into a box is replaced by the program's text at
    // the next refresh.
    connect(m_pTitleBox, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_bWritingBox)
            m_titleView.replace = true;
    });
    connect(m_pLogBox, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_bWritingBox)
            m_logView.replace = true;
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(client);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CMainDlg::CreateMenu() {
    auto* bar = new QMenuBar(this);
    auto command = [&](QMenu* menu, int id, const QString& text, auto handler) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this, handler);
        m_commands[id] = action;
    };
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    command(file, kCmdExit, QStringLiteral("E&xit"), [this] { reject(); });
    QMenu* setting = bar->addMenu(QStringLiteral("S&etting"));
    command(setting, kCmdSettingsRange, QStringLiteral("&Download range..."),
            [this] { OnSettings(0); });
    command(setting, kCmdSettingsFormats, QStringLiteral("&File formats..."),
            [this] { OnSettings(1); });
    command(setting, kCmdSettingsSize, QStringLiteral("File &size..."), [this] { OnSettings(2); });
    command(setting, kCmdSettingsLevel, QStringLiteral("Directory &level..."),
            [this] { OnSettings(3); });
    command(setting, kCmdSettingsStatus, QStringLiteral("S&tatus..."), [this] { OnSettings(4); });
    command(setting, kCmdSettingsAdvanced, QStringLiteral("&Advanced..."),
            [this] { OnSettings(5); });
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    command(help, kCmdHelpContents, QStringLiteral("&Contents..."), [this] { OnHelpContents(); });
    help->addSeparator();
    command(help, kCmdAbout, QStringLiteral("&About..."), [this] { OnAbout(); });
    layout()->setMenuBar(bar);
}

void CMainDlg::OnInitDialog() {
    UpdateData(false);
    setWindowIcon(m_hIcon);
    // The template's "File1" to "File5" only mark where the rows go.
    for (QLabel* file : m_pFile)
        file->setText(QString());
    m_job.m_pOwner = this;
    m_sheet.AddPage(&m_pageRange);
    m_sheet.AddPage(&m_pageFormats);
    m_sheet.AddPage(&m_pageSize);
    m_sheet.AddPage(&m_pageLevel);
    m_sheet.AddPage(&m_pageStatus);
    m_sheet.AddPage(&m_pageAdvanced);
    m_sheet.SetTitle(QStringLiteral("Settings"));
    m_strUrl = QString::fromLocal8Bit(
        GetProfileString(keys::kSection, keys::kHistory, keys::kHistoryDefault));
    UpdateData(false);
    m_pUrl->setFocus(Qt::OtherFocusReason);
}

QWidget* CMainDlg::Item(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

QAction* CMainDlg::Command(int id) const {
    auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

bool CMainDlg::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    return DDX_Text(dx, m_pUrl, m_strUrl);
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMainDlg::accept() {}

void CMainDlg::reject() {
    if (m_bExiting)
        return;
    if (ShowMessageBox(this, QStringLiteral("Are you sure want to exit?"), QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_bExiting = true;
    m_bDownloadHeld = false;
    if (!m_runThread.joinable()) {
        QDialog::reject();
        return;
    }
    // Let the run wind down (it writes its project file) and end the window
    // once its thread is gone; the window keeps serving it meanwhile.
    g_hStopEvent.Set();
    for (int id : {kDownloadButton, kStopButton, kExitButton})
        Item(id)->setEnabled(false);
}

void CMainDlg::OnDownload() {
    if (!g_hStopEvent.Test())
        return; // a run is under way
    if (m_runThread.joinable()) {
        if (!m_bRunThreadEnded) {
            // Stopped, but still winding down: the new run starts on the same
            // job once the old one is gone.
            m_bDownloadHeld = true;
            return;
        }
        m_runThread.join();
    }
    StartRun();
}

void CMainDlg::StartRun() {
    g_hStopEvent.Reset();
    UpdateData(true);
    ClearTexts();
    m_titleView = {0, true};
    m_logView = {0, true};
    m_bRunThreadEnded = false;
    std::string address = m_strUrl.toLocal8Bit().toStdString();
    m_runThread =
        std::thread([this, address = std::move(address)] { DownloadThreadProc(address); });
}

void CMainDlg::OnStop() {
    m_bDownloadHeld = false;
    g_hStopEvent.Set();
}

void CMainDlg::OnCancelRow(int id) {
    int row = id - kFirstCancel;
    if (row >= 0 && row < kWorkerCount)
        g_hCancelEvents[row].Set();
}

void CMainDlg::OnSettings(int page) {
    m_sheet.SetActivePage(page);
    m_sheet.DoModal();
}

void CMainDlg::OnAbout() {
    CAboutDlg about(m_hIcon, this);
    about.exec();
}

void CMainDlg::OnHelpContents() {
    // Found from the program's own path, whatever the current directory (a
    // run changes it); a missing page still names where it was looked for.
    std::string page = HelpPagePath();
    QString path = page.empty() ? QCoreApplication::applicationDirPath() +
                                      QStringLiteral("/help/Pagegatherer.html")
                                : QString::fromStdString(page);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace pg
