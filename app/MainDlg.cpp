#include "app/MainDlg.h"

#include "app/AboutDlg.h"
#include "app/Resources.h"
#include "console/ProgramInfo.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "settings/DataExchange.h"
#include "settings/DialogUnits.h"
#include "settings/MessageBox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextOption>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace pg {
namespace {

constexpr int kUrlBox = 1000;
constexpr int kDownloadButton = 1001;
constexpr int kStopButton = 1004;
constexpr int kExitButton = 2;
constexpr int kFirstBar = 1013;
constexpr int kFirstCancel = 1018;
constexpr int kFirstFile = 1023;

// A text box that asks for the template's size rather than the scroll
// area's large default, so that the log box, not it, takes the room.
class CTextBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    QSize sizeHint() const override { return m_hint; }
    QSize m_hint;
};

} // namespace

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent), m_hIcon(LoadAppIcon()), m_sheet(this) {
    m_strUrl = QString::fromLatin1(keys::kHistoryDefault);
    setWindowTitle(QStringLiteral("Pagegatherer"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    CreateControls();
    CreateMenu();
    OnInitDialog();
    // The layout keeps the window from getting smaller than its controls;
    // it opens no larger than the screen, so that at a large scale the
    // buttons at its foot are not out of reach.
    QSize first =
        (m_defaultSize + QSize(0, layout()->menuBar()->sizeHint().height())).expandedTo(sizeHint());
    if (const QScreen* shown = screen())
        first = first.boundedTo(shown->availableGeometry().size());
    resize(first.expandedTo(minimumSizeHint()));

    connect(&m_refreshTimer, &QTimer::timeout, this, &CMainDlg::RefreshNow);
    m_refreshTimer.start(50);
}

CMainDlg::~CMainDlg() {
    // The run and its workers use m_crawl and this surface: they must be gone
    // before either is. Questions of the run are answered without the user
    // from here on, so the run cannot wait on this thread while it waits.
    m_bExiting = true;
    {
        std::lock_guard lock(m_answerGuard);
        m_bAbandonAnswers = true;
    }
    m_answered.notify_all();
    if (m_crawl.Busy()) {
        m_crawl.Stop();
        m_crawl.Wait();
    }
    m_crawl.SetObserver(nullptr);
}

namespace {

// A text box of the window: lines of text at least, hintCy dialog units
// high by choice.
CTextBox* NewTextBox(QWidget* parent, CDialogUnits& du, int lines, int hintCy) {
    auto* e = new CTextBox(parent);
    // Long lines wrap: the summary at a run's end names a deep folder, and
    // a box scrolled to its end must show all of it.
    e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A path has no spaces to break at.
    e->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    e->setTabChangesFocus(true);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box shows what the window keeps of its text, no more: the oldest
    // lines go as new ones come (one more block for the empty line after
    // the last line end).
    e->setMaximumBlockCount(static_cast<int>(kKeptLines) + 1);
    // A box shows the end of its text (RefreshBox puts it there), also when
    // its range grows after the text was put in: the layout may come a
    // moment later, or a narrower box wraps more lines.
    QScrollBar* bar = e->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, e,
                     [bar](int, int max) { bar->setValue(max); });
    const int frame = 2 * e->frameWidth() + 2 * static_cast<int>(e->document()->documentMargin());
    e->setMinimumHeight(lines * e->fontMetrics().lineSpacing() + frame);
    e->m_hint = QSize(du.X(306), std::max(du.Y(hintCy), e->minimumHeight()));
    return e;
}

// A label whose text may be longer than the window is wide: it is cut (or
// elided by its owner), never widening the window.
QLabel* Elastic(QLabel* l) {
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    l->setMinimumWidth(0);
    return l;
}

} // namespace

// What the window is made of, as CreateControls hands it to ArrangeControls.
struct CMainDlg::CControls {
    QLabel* urlLabel = nullptr;
    QPushButton* download = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* logLabel = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* exit = nullptr;
    std::array<QPushButton*, kWorkerCount> cancel{};
    std::array<QLabel*, kWorkerCount> thread{};
};

void CMainDlg::CreateControls() {
    CDialogUnits du(font());
    CControls c;

    // Creation order is the tab order: the address, "Download", the two
    // boxes, "Stop", "Exit", then the rows' "Cancel" buttons.
    auto label = [&](const QString& text) { return new QLabel(text, this); };
    auto button = [&](int id, const QString& text, int cx) {
        auto* b = new QPushButton(text, this);
        // Enter presses the button that has the focus and nothing else.
        b->setAutoDefault(false);
        b->setMinimumWidth(du.X(cx));
        m_items[id] = b;
        return b;
    };

    c.urlLabel = label(QStringLiteral("S&ite URL:"));
    m_pUrl = new QLineEdit(this);
    m_items[kUrlBox] = m_pUrl;
    c.urlLabel->setBuddy(m_pUrl);
    c.download = button(kDownloadButton, QStringLiteral("&Download"), 50);
    c.titleLabel = label(QStringLiteral("&Page title:"));
    m_pTitleBox = NewTextBox(this, du, 2, 46);
    m_items[kTitleBox] = m_pTitleBox;
    c.titleLabel->setBuddy(m_pTitleBox);
    c.logLabel = label(QStringLiteral("&Analyze result:"));
    m_pLogBox = NewTextBox(this, du, 3, 105);
    m_items[kLogBox] = m_pLogBox;
    c.logLabel->setBuddy(m_pLogBox);
    c.stop = button(kStopButton, QStringLiteral("&Stop"), 50);
    c.exit = button(kExitButton, QStringLiteral("E&xit"), 50);
    for (int i = 0; i < kWorkerCount; ++i) {
        m_pFile[i] = Elastic(label(QStringLiteral("File%1").arg(i + 1)));
        // Room for the start of a name, however narrow the window.
        m_pFile[i]->setMinimumWidth(du.X(40));
        m_items[kFirstFile + i] = m_pFile[i];
    }
    for (int i = 0; i < kWorkerCount; ++i) {
        m_pBar[i] = new QProgressBar(this);
        m_pBar[i]->setTextVisible(false);
        m_pBar[i]->setRange(0, 100);
        m_pBar[i]->setValue(0);
        m_pBar[i]->setFixedSize(du.X(42), du.Y(6));
        m_items[kFirstBar + i] = m_pBar[i];
    }
    for (int i = 0; i < kWorkerCount; ++i) {
        c.cancel[i] = button(kFirstCancel + i, QStringLiteral("Cancel"), 33);
        connect(c.cancel[i], &QPushButton::clicked, this,
                [this, i] { OnCancelRow(kFirstCancel + i); });
    }
    for (int i = 0; i < kWorkerCount; ++i)
        c.thread[i] = label(QStringLiteral("Thread%1:").arg(i + 1));
    m_pTotals = Elastic(label(QString()));
    m_items[kTotalsLine] = m_pTotals;
    m_pCopyPath = Elastic(label(QString()));
    // The path can be selected and copied.
    m_pCopyPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_items[kCopyPathLine] = m_pCopyPath;

    ArrangeControls(c, du);
    ConnectControls(c);
}

void CMainDlg::ArrangeControls(const CControls& c, CDialogUnits& du) {
    // The template's arrangement, top to bottom; the log box takes the room
    // a larger window gives.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(7), du.Y(4), du.X(7), du.Y(4));
    // A label sits close to its box; the groups are set apart a little
    // more. Tight: the smallest window must fit a small screen at twice the
    // scale.
    layout->setSpacing(du.Y(1));
    const int apart = du.Y(1);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(c.urlLabel);
    urlRow->addWidget(m_pUrl, 1);
    urlRow->addWidget(c.download);
    layout->addLayout(urlRow);
    layout->addSpacing(apart);
    layout->addWidget(c.titleLabel);
    layout->addWidget(m_pTitleBox);
    layout->addSpacing(apart);
    auto* rows = new QGridLayout;
    rows->setVerticalSpacing(0);
    rows->setColumnStretch(1, 1);
    for (int i = 0; i < kWorkerCount; ++i) {
        rows->addWidget(c.thread[i], i, 0);
        rows->addWidget(m_pFile[i], i, 1);
        rows->addWidget(m_pBar[i], i, 2);
        rows->addWidget(c.cancel[i], i, 3);
    }
    layout->addLayout(rows);
    layout->addSpacing(apart);
    layout->addWidget(c.logLabel);
    layout->addWidget(m_pLogBox, 1);
    layout->addSpacing(apart);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(3);
    buttonRow->addWidget(c.stop);
    buttonRow->addStretch(3);
    buttonRow->addWidget(c.exit);
    buttonRow->addStretch(4);
    layout->addLayout(buttonRow);
    layout->addSpacing(apart);
    layout->addWidget(m_pTotals);
    layout->addWidget(m_pCopyPath);
    // The template's size, as a start.
    m_defaultSize = du.Apply(320, 338);
}

void CMainDlg::ConnectControls(const CControls& c) {
    connect(c.download, &QPushButton::clicked, this, &CMainDlg::OnDownload);
    connect(c.stop, &QPushButton::clicked, this, &CMainDlg::OnStop);
    connect(c.exit, &QPushButton::clicked, this, &CMainDlg::reject);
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
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The copy's folder is elided to the line's width.
    if (m_pCopyPath)
        RefreshTotals();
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
    m_crawl.SetObserver(this);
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
    if (!m_crawl.Busy()) {
        QDialog::reject();
        return;
    }
    // Let the run wind down (it writes its project file) and end the window
    // once its thread is gone; the window keeps serving it meanwhile.
    m_crawl.Stop();
    for (int id : {kDownloadButton, kStopButton, kExitButton})
        Item(id)->setEnabled(false);
}

void CMainDlg::OnDownload() {
    if (m_crawl.Underway())
        return;
    if (m_crawl.Busy()) {
        if (!m_crawl.Over()) {
            // Stopped, but still winding down: the new run starts on the same
            // crawl once the old one is gone.
            m_bDownloadHeld = true;
            return;
        }
        m_crawl.Wait();
    }
    StartRun();
}

void CMainDlg::StartRun() {
    UpdateData(true);
    ClearTexts();
    m_titleView = {0, true};
    m_logView = {0, true};
    m_crawl.Start(
        m_strUrl.toLocal8Bit().toStdString(), [this](ERunResult result) { TellHowItEnded(result); },
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { OnRunThreadEnded(); }, Qt::QueuedConnection);
        });
}

void CMainDlg::OnStop() {
    m_bDownloadHeld = false;
    m_crawl.Stop();
}

void CMainDlg::OnCancelRow(int id) {
    m_crawl.Cancel(id - kFirstCancel);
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
