// The main window end to end: its controls, the exit question, and whole
// runs against a real server on 127.0.0.1, driven as a user would.

#include "AppTest.h"

#include "app/AboutDlg.h"
#include "app/MainDlg.h"
#include "app/WindowMain.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "support/MiniSite.h"
#include "support/TempCwd.h"

#include <QAbstractSlider>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pg;
using pg::test::BoxAnswerer;

namespace fs = std::filesystem;

namespace {

// Timeout in milliseconds for every wait on a run or on the child program below, so each wait
// gives up after one minute and its QVERIFY then fails.
constexpr int kWait = 60000; // generous: the machine is shared

// Question shown when the site's folder already holds a copy; tests match a box's text against it
// to answer or dismiss just this question.
const QString kResume = QStringLiteral(
    "This website has been downloaded, do you want to continue the previous download?");
// Question shown after a run finishes; answering Yes hands the copy's index.htm to the desktop,
// which UrlRecorder catches.
const QString kView = QStringLiteral("Download finish. Do you want to view the download files?");

// Joins the pieces as they are, with no escaping, so body may carry links; Html("Home", "x") gives
// "<html><head><title>Home</title></head><body>x</body></html>".
std::string Html(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

using test::MiniSite;

// MiniSite gives its address as a std::string; the address field and box texts are QStrings.
QString UrlOf(const MiniSite& site) {
    return QString::fromStdString(site.Url());
}

// "/" linking to p0.htm ... p<n-1>.htm, each with a title of its own.
std::map<std::string, test::Page> LinkedPages(int n) {
    // For n = 3 the map holds four pages, "/", "/p0.htm", "/p1.htm" and "/p2.htm", which is why a
    // whole run of LinkedPages(3) counts 4 saved pages and LinkedPages(40) yields 41 titles.
    std::map<std::string, test::Page> pages;
    std::string links;
    for (int i = 0; i < n; ++i) {
        std::string name = "p" + std::to_string(i) + ".htm";
        links += "<a href=\"" + name + "\">" + name + "</a>\n";
        // Distinct titles ("Page 0", "Page 1", ...) give one line per page in the titles box.
        pages["/" + name] = {"text/html", Html("Page " + std::to_string(i), "text")};
    }
    pages["/"] = {"text/html", Html("Home", links)};
    return pages;
}

// Opens URLs handed to the desktop, for the test to look at.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // While this object lives, QDesktopServices::openUrl on any file: URL calls the Open slot
    // instead of starting a program; the slot is named by string, so it has to stay declared under
    // slots.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // Removing the handler lets a later recorder, or the default behaviour, take file: URLs again
    // once this test's recorder goes out of scope.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // URLs in the order they were opened; tests compare the whole list to show exactly one open
    // happened.
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

// A port on 127.0.0.1 where nothing listens: bound, so that no one else
// takes it while the test runs, but never listening, so a connection to it
// is refused.
class ClosedPort {
public:
    // sin_port stays zero from the value-initialised address, so bind lets the kernel choose a
    // free loopback port, and getsockname reads back which one.
    ClosedPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Without a bound port there is nothing to test against, so any failing step ends the
        // process.
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            std::abort();
        // The port comes back in network byte order.
        m_port = ntohs(address.sin_port);
    }
    // Closing the socket frees the port only when the test is done with it.
    ~ClosedPort() { close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Every file below folder (relative name to its bytes).
std::map<std::string, std::string> Files(const fs::path& folder) {
    // The map is ordered by relative path, so two snapshots compare equal only when the same files
    // hold the same bytes; a missing folder makes the directory iterator throw.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        // Binary mode keeps every byte as stored, so line endings are compared as written.
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

QStringList Lines(const QPlainTextEdit* box) {
    // SkipEmptyParts drops the empty piece after a trailing newline, so a box ending in "\n" does
    // not count an extra line.
    return box->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Each test function gets a fresh dialog and a fresh temporary working directory from init, and
// loses both in cleanup.
class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CMainDlg> dlg;
    // Site copies are looked for under this directory; see SiteFolder.
    std::unique_ptr<test::TempCwd> cwd;

    // qobject_cast gives null when the control with that id is not a W.
    template <class W> W* Item(int id) { return qobject_cast<W*>(dlg->Item(id)); }
    QPushButton* Button(int id) { return Item<QPushButton>(id); }
    QPlainTextEdit* Box(int id) { return Item<QPlainTextEdit>(id); }
    // Types key by key into the focused field, as a user would, rather than calling setText, and
    // then checks that the text arrived unchanged.
    void Type(const QString& address) {
        QLineEdit* url = Item<QLineEdit>(1000);
        url->setFocus();
        url->clear();
        QTest::keyClicks(url, address);
        QCOMPARE(url->text(), address);
    }
    // A mouse click goes through the widget's event handling, so a disabled button would not
    // react.
    void Download() { QTest::mouseClick(Button(1001), Qt::LeftButton); }
    // Every control of the window, the menu bar's too, lies inside it.
    bool ControlsInside() {
        // The menu bar, every control with an id from 1000 to 1029 that exists, and control 2 (the
        // Exit button used in exitAsksFirst) are checked.
        QList<QWidget*> controls{dlg->findChild<QMenuBar*>()};
        for (int id = 1000; id <= 1029; ++id)
            if (QWidget* w = dlg->Item(id))
                controls << w;
        controls << dlg->Item(2);
        for (QWidget* w : controls) {
            // mapTo measures each control against the window itself, whatever layouts it sits in.
            const QRect where(w->mapTo(dlg.get(), QPoint(0, 0)), w->size());
            // A hidden control, one reaching past the window's edge, or one squeezed to no width
            // fails the check, and the warning names it.
            if (!w->isVisible() || !dlg->rect().contains(where) || w->width() <= 0) {
                qWarning() << w << where << "outside" << dlg->rect();
                return false;
            }
        }
        return true;
    }
    bool WaitRunEnded() {
        // Polls until the dialog's run thread has ended; false after kWait ms lets the caller's
        // QVERIFY fail instead of hanging.
        return QTest::qWaitFor([&] { return !dlg->RunThreadAlive(); }, kWait);
    }
    // A site on a port other than its scheme's default has a folder of its
    // own: "HOST_PORT".
    fs::path SiteFolder(MiniSite& site) const {
        return cwd->Path() / ("127.0.0.1_" + std::to_string(site.Server().Port()));
    }

private slots:
    void init() {
        // A history saved by an earlier test would otherwise appear in the address field.
        test::ClearProfile();
        // The temporary directory is made before the dialog, so the copies it writes end up where
        // SiteFolder looks.
        cwd = std::make_unique<test::TempCwd>();
        dlg = std::make_unique<CMainDlg>();
        dlg->show();
        // Key and mouse events sent by the tests reach the window only once it is shown on screen.
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void cleanup() {
        // The dialog goes before the directory, so a run still writing its copy has ended before
        // that directory is removed.
        dlg.reset(); // winds down a run still under way
        cwd.reset();
    }

    void startsAsTheTemplateSays() {
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Pagegatherer"));
        QVERIFY(!dlg->windowIcon().isNull());
        // With the profile cleared in init there is no stored history, so the field shows the
        // default value.
        QCOMPARE(Item<QLineEdit>(1000)->text(), QString::fromLatin1(keys::kHistoryDefault));
        for (int id = 1023; id <= 1027; ++id)
            QCOMPARE(Item<QLabel>(id)->text(), QString());

        // The tab order is the template's order.
        QList<QWidget*> expected{dlg->Item(1000), dlg->Item(1001), dlg->Item(1002),
                                 dlg->Item(1003), dlg->Item(1004), dlg->Item(2)};
        for (int id = 1018; id <= 1022; ++id)
            expected << dlg->Item(id);
        // Walks Qt's circular focus chain from the address field back to itself, keeping only what
        // Tab can reach in this window; sliders are left out, so the text boxes' scroll bars do
        // not count.
        QList<QWidget*> chain;
        QWidget* w = dlg->Item(1000);
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->window() == dlg.get() &&
                w->isVisibleTo(dlg.get()) && !qobject_cast<QAbstractSlider*>(w))
                chain << w;
            w = w->nextInFocusChain();
        } while (w != dlg->Item(1000));
        QCOMPARE(chain, expected);

        // The menu.
        auto* bar = dlg->findChild<QMenuBar*>();
        QVERIFY(bar);
        QStringList popups;
        for (QAction* a : bar->actions())
            popups << a->text();
        QCOMPARE(popups, (QStringList{"&File", "S&etting", "&Help"}));
        QStringList help;
        // Index 2 is the Help popup, as the order checked just above shows.
        for (QAction* a : bar->actions()[2]->menu()->actions())
            help << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(help, (QStringList{"&Contents...", "-", "&About..."}));
        QCOMPARE(dlg->Command(kCmdSettingsSize)->text(), QStringLiteral("File &size..."));

        // "Stop" and "Cancel" before any run change nothing.
        Button(1004)->click();
        Button(1018)->click();
        QVERIFY(!dlg->Crawl().Underway());
        QVERIFY(!dlg->RunThreadAlive());
    }

    void storedHistoryIsShownEvenWhenEmpty() {
        // An empty stored history is a value of its own, not a missing one, so the default must
        // not replace it; a second window is built so its constructor reads the profile again.
        WriteProfileString(keys::kSection, keys::kHistory, "");
        CMainDlg other;
        QCOMPARE(qobject_cast<QLineEdit*>(other.Item(1000))->text(), QString());
    }

    void enterDoesNothing() {
        // Port 1 on the loopback address gives a run that would go nowhere, in case one began.
        Type(QStringLiteral("http://127.0.0.1:1/"));
        // Return in a QDialog presses an autoDefault button; the checks show neither a run nor a
        // close followed.
        QTest::keyClick(Item<QLineEdit>(1000), Qt::Key_Return);
        // A short wait lets any queued reaction to the key happen before the checks.
        QTest::qWait(50);
        QVERIFY(dlg->isVisible());
        QVERIFY(!dlg->RunThreadAlive());
        QVERIFY(!dlg->Crawl().Underway());
    }

    void exitAsksFirst_data() {
        // Each row names one way of asking to leave; exitAsksFirst runs once per row.
        QTest::addColumn<QString>("way");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close box") << QStringLiteral("close");
        QTest::newRow("File > Exit") << QStringLiteral("menu");
        QTest::newRow("Exit button") << QStringLiteral("button");
    }
    void exitAsksFirst() {
        QFETCH(QString, way);
        auto exit = [&] {
            if (way == "escape")
                QTest::keyClick(dlg.get(), Qt::Key_Escape);
            else if (way == "close")
                dlg->close();
            else if (way == "menu")
                dlg->Command(kCmdExit)->trigger();
            else
                Button(2)->click();
        };
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        // The first answer is No, so the window must stay open and emit no finished signal.
        BoxAnswerer boxes([](const test::SeenBox&) { return QMessageBox::No; });
        exit();
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Are you sure want to exit?")});
        const test::SeenBox& box = boxes.Seen()[0];
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.caption, QString::fromStdString(ApplicationName()));
        QCOMPARE(box.owner, dlg.get());
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(dlg->isVisible());
        QCOMPARE(finished.count(), 0);

        // The same way of exiting, answered Yes, closes the dialog through reject, so finished
        // carries QDialog::Rejected.
        boxes.SetPolicy([](const test::SeenBox&) { return QMessageBox::Yes; });
        exit();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished[0][0].toInt(), int(QDialog::Rejected));
        QVERIFY(!dlg->isVisible());
    }

    void downloadCopiesTheSiteAndFillsTheWindow() {
        MiniSite site(
            {{"/", {"text/html", Html("Home", "<a href=\"a.htm\">a</a> <a href=\"b.htm\">b</a>")}},
             {"/a.htm", {"text/html", Html("Alpha", "<a href=\"/\">home</a>")}},
             {"/b.htm", {"text/html", Html("Beta", "no title below")}}});
        UrlRecorder desktop;
        // Only the view question gets Yes, so the copy's index.htm is opened exactly once.
        BoxAnswerer boxes([](const test::SeenBox& box) {
            return box.text == kView ? QMessageBox::Yes : QMessageBox::NoButton;
        });
        // Text put there beforehand must be replaced by the run's titles, not kept in front of
        // them.
        Box(1002)->setPlainText(QStringLiteral("typed by the user"));
        Type(UrlOf(site));
        Download();
        QVERIFY(WaitRunEnded());

        QCOMPARE(boxes.Texts(), QStringList{kView});
        QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.Seen()[0].owner, dlg.get());
        QCOMPARE(boxes.Seen()[0].caption, QString::fromStdString(ApplicationName()));
        // The start page is saved as index.htm, and project.cfg is written beside the pages.
        for (const char* name : {"index.htm", "a.htm", "b.htm", "project.cfg"})
            QVERIFY2(fs::exists(SiteFolder(site) / name), name);
        // Retried, since the open may come through the event loop after the run thread has ended.
        QTRY_COMPARE(desktop.opened.size(), 1);
        QCOMPARE(desktop.opened[0], QUrl::fromLocalFile(QString::fromStdString(
                                        (SiteFolder(site) / "index.htm").string())));
        // A finished run stores its address as the history shown next time.
        QCOMPARE(GetProfileString(keys::kSection, keys::kHistory, ""), site.Url());

        // Titles, one line each, in the box; the log holds the run's lines.
        QStringList titles = Lines(Box(1002));
        // Workers finish in no fixed order, so the titles are sorted before comparing.
        titles.sort();
        QCOMPARE(titles, (QStringList{"Alpha", "Beta", "Home"}));
        // The copy text ends lines with "\r\n" (as AppendLog is given them in
        // theLogBoxShowsWholeLines); the box holds the same text without '\r'.
        QCOMPARE(Box(1003)->toPlainText(),
                 QString::fromStdString(dlg->CopyText(kLogBox)).remove('\r'));
        QVERIFY(Box(1003)->toPlainText().contains(QStringLiteral("a.htm")));
        // Each row keeps what its worker fetched last, its bar full.
        std::set<QString> labels;
        // Worker i shows its last file in label 1023 + i and its progress in bar 1013 + i; an
        // empty label is a worker that fetched nothing, and its bar is not checked.
        for (int i = 0; i < kWorkerCount; ++i) {
            QString label = Item<QLabel>(1023 + i)->text();
            if (label.isEmpty())
                continue;
            labels.insert(label);
            QProgressBar* bar = Item<QProgressBar>(1013 + i);
            QCOMPARE(bar->value(), bar->maximum());
        }
        QVERIFY(!labels.empty());
        for (const QString& label : labels)
            QVERIFY2(label == "index.htm" || label == "a.htm" || label == "b.htm",
                     qPrintable(label));
    }

    void statusLineShowsTheTotalsAndWhereTheCopyIs() {
        QLabel* totals = Item<QLabel>(kTotalsLine);
        QLabel* where = Item<QLabel>(kCopyPathLine);
        QVERIFY(totals && where);
        QCOMPARE(totals->text(), QString());
        QCOMPARE(where->text(), QString());
        MiniSite site(LinkedPages(3));
        // Default answers for every box, so no question waits for a user.
        BoxAnswerer boxes;
        Type(UrlOf(site));
        Download();
        QVERIFY(WaitRunEnded());
        // The home page and its three pages, nothing left, nothing failed.
        QVERIFY2(totals->text().startsWith(QStringLiteral("4 saved, 0 queued, 0 failed, ")),
                 qPrintable(totals->text()));
        QVERIFY2(totals->text().endsWith(QStringLiteral(" elapsed")), qPrintable(totals->text()));
        const QString folder = QString::fromStdString(SiteFolder(site).string());
        QCOMPARE(where->toolTip(), folder);
        QCOMPARE(where->text(), QStringLiteral("The copy is in ") + folder);

        // A run that cannot begin shows no figures of its own.
        Type(QString());
        Download();
        QVERIFY(WaitRunEnded());
        QCOMPARE(totals->text(), QString());
        QCOMPARE(where->text(), QString());
    }

    void logIsScrolledToItsEnd() {
        // 41 pages give enough log lines to overflow the box at its first size, so the scroll bar
        // has a range to check.
        MiniSite site(LinkedPages(40));
        BoxAnswerer boxes;
        Type(UrlOf(site));
        Download();
        QVERIFY(WaitRunEnded());
        QScrollBar* scroll = Box(1003)->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());
        QCOMPARE(Lines(Box(1002)).size(), 41);
    }

    void failedRunSaysSoAndTheNextClickIsAccepted() {
        BoxAnswerer boxes;
        // The box's first line is the old one; the reason follows.
        Type(QString());
        Download();
        QVERIFY(WaitRunEnded());
        QCOMPARE(boxes.Texts(),
                 QStringList{QStringLiteral("Meet some error, sotpped.\nNo address was given.")});
        QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.Seen()[0].owner, dlg.get());
        QVERIFY(!dlg->Crawl().Underway());
        // A second, different malformed address after the failure shows the button takes a new run
        // and reports its own reason.
        Type(QStringLiteral("no scheme here://"));
        Download();
        QVERIFY(WaitRunEnded());
        QCOMPARE(boxes.Texts().size(), 2);
        QCOMPARE(boxes.Texts()[1], QStringLiteral("Meet some error, sotpped.\n"
                                                  "The address no scheme here:// is malformed."));
    }

    void aFailedStartPageEndsInTheFailureBoxNotTheViewQuestion() {
        // Nothing listens on the port, so fetching the start page is refused and the run ends with
        // failed fetches.
        ClosedPort port;
        UrlRecorder desktop;
        QString showLog;
        // Only the warning box is answered: the policy reads the caption of the visible box's Open
        // button, then presses it.
        BoxAnswerer boxes([&](const test::SeenBox& box) {
            if (box.icon != QMessageBox::Warning)
                return QMessageBox::NoButton;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QMessageBox*>(w); shown && shown->isVisible())
                    if (QAbstractButton* b = shown->button(QMessageBox::Open))
                        showLog = b->text();
            return QMessageBox::Open;
        });
        Type(QStringLiteral("http://127.0.0.1:%1/").arg(port.Port()));
        Download();
        QVERIFY(WaitRunEnded());
        QCOMPARE(dlg->Crawl().Outcome(), kRunFailedFetches);

        QCOMPARE(boxes.Seen().size(), std::size_t{1});
        const test::SeenBox& box = boxes.Seen()[0];
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.owner, dlg.get());
        QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Open);
        QCOMPARE(showLog, QStringLiteral("Show log"));
        // The run's figures, and what became of the start page.
        const CRunTotals totals = dlg->Totals();
        QVERIFY(!totals.summary.empty());
        QVERIFY2(box.text.contains(QString::fromStdString(totals.summary)), qPrintable(box.text));
        // A reason for the start page's failure is looked for in the box only when the crawl gives
        // one.
        if (const std::string why = dlg->Crawl().StartPageFailure(); !why.empty())
            QVERIFY2(box.text.contains(QString::fromStdString(why), Qt::CaseInsensitive),
                     qPrintable(box.text));
        // "Show log" opens the run's log file.
        const fs::path log = fs::path(totals.folder) / kLogFileName;
        QVERIFY(fs::is_regular_file(log));
        QCOMPARE(desktop.opened,
                 QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(log.string()))});
    }

    void dismissingTheResumeQuestionChangesNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("close button") << false;
    }
    void dismissingTheResumeQuestionChangesNothing() {
        QFETCH(bool, escape);
        MiniSite site(LinkedPages(3));
        BoxAnswerer boxes;
        Type(UrlOf(site));
        Download();
        QVERIFY(WaitRunEnded());
        // Snapshot of the copy after one whole run, compared with the folder after the question is
        // dismissed.
        const std::map<std::string, std::string> before = Files(SiteFolder(site));
        QVERIFY(before.count("project.cfg"));
        // Where a fresh start would move the copy.
        const fs::path trash = fs::path(qgetenv("XDG_DATA_HOME").toStdString()) / "Trash";
        // Made first, so Files can walk the trash even when nothing was moved there yet.
        fs::create_directories(trash);
        const std::map<std::string, std::string> trashed = Files(trash);
        // Any request from here on belongs to the second run.
        site.ClearRequests();

        // Closes the resume question by Escape or the close button instead of answering it;
        // returning false leaves every other box to the usual answers.
        boxes.SetDismiss([&](QMessageBox* box, const test::SeenBox& seen) {
            if (seen.text != kResume)
                return false;
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            return true;
        });
        Download();
        QVERIFY(WaitRunEnded());
        // No error, no view question: the run ended at the question.
        QCOMPARE(boxes.Texts(), (QStringList{kView, kResume}));
        // With a Cancel button present, QMessageBox maps Escape and closing the box to it.
        QVERIFY(boxes.Seen()[1].buttons.testFlag(QMessageBox::Cancel));
        QVERIFY(site.Requests().empty());
        QCOMPARE(Files(SiteFolder(site)), before);
        QCOMPARE(Files(trash), trashed);
        // The next "Download" is accepted.
        QVERIFY(!dlg->Crawl().Underway());
    }

    void stopThenDownloadResumesOnceTheStoppedRunHasEnded() {
        MiniSite site(LinkedPages(30), 150);
        BoxAnswerer boxes([](const test::SeenBox& box) {
            return box.text == kResume ? QMessageBox::Yes : QMessageBox::No;
        });
        Type(UrlOf(site));
        Download();
        // Waiting for at least four requests puts the run in mid-crawl before the extra click and
        // the stop.
        QVERIFY(QTest::qWaitFor([&] { return site.Requests().size() >= 4; }, kWait));

        // A second click while the run goes on changes nothing.
        Download();
        QVERIFY(dlg->Crawl().Underway());

        QTest::mouseClick(Button(1004), Qt::LeftButton);
        Download(); // held back: the stopped run has still to wind down
        // The held download starts once the stopped run has ended, and asks the resume question,
        // answered Yes.
        QVERIFY(QTest::qWaitFor([&] { return boxes.Texts().contains(kResume); }, kWait));
        QVERIFY(WaitRunEnded());
        QVERIFY(QTest::qWaitFor([&] { return boxes.Texts().size() == 3; }, kWait));
        // The stopped run still asks its view question (answered No); then come the resume
        // question and the view question of the resumed run.
        QCOMPARE(boxes.Texts(), (QStringList{kView, kResume, kView}));
        QVERIFY(!dlg->DownloadHeld());

        // Everything is there once; what the stop cut short was fetched again.
        for (int i = 0; i < 30; ++i) {
            std::string name = "p" + std::to_string(i) + ".htm";
            QVERIFY2(fs::exists(SiteFolder(site) / name), name.c_str());
        }
        std::map<std::string, int> times;
        for (const std::string& r : site.Requests())
            ++times[r];
        // The home page is asked for once only, so the resumed run began from the saved state, not
        // from the start.
        QCOMPARE(times["/"], 1);
        // The bound lets pages cut short by the stop be asked for again, while capping the number
        // of repeats.
        QVERIFY(site.Requests().size() < 30 + 1 + 5 + 1);
    }

    void updateIsTheResumeQuestionsThirdAnswer() {
        MiniSite site(LinkedPages(3));
        QString updateText;
        // Every box but the resume question gets No; the resume question is answered with its
        // Apply button, whose caption is read first.
        BoxAnswerer boxes([&](const test::SeenBox& box) {
            if (box.text != kResume)
                return QMessageBox::No;
            // The third button, named "Update", answers it.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QMessageBox*>(w); shown && shown->isVisible())
                    if (QAbstractButton* b = shown->button(QMessageBox::Apply))
                        updateText = b->text();
            return QMessageBox::Apply;
        });
        Type(UrlOf(site));
        Download();
        QVERIFY(WaitRunEnded());
        site.ClearRequests();
        Download();
        QVERIFY(WaitRunEnded());
        QCOMPARE(boxes.Texts(), (QStringList{kView, kResume, kView}));
        QVERIFY(boxes.Seen()[1].buttons.testFlag(QMessageBox::Yes));
        QVERIFY(boxes.Seen()[1].buttons.testFlag(QMessageBox::No));
        QCOMPARE(updateText, QStringLiteral("Update"));
        // Every saved page is asked for again, and the copy is kept.
        QCOMPARE(static_cast<int>(site.Requests().size()), 4);
        // The log's summary line reports the update's counts; nothing changed on the server, so
        // all four are unchanged.
        QVERIFY2(Box(1003)->toPlainText().contains(QStringLiteral(
                     "; update: 4 unchanged, 0 updated, 0 new, 0 gone, 0 repaired.")),
                 qPrintable(Box(1003)->toPlainText()));
    }

    void exitDuringARunWindsItDownFirst() {
        MiniSite site(LinkedPages(30), 300);
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        BoxAnswerer boxes([](const test::SeenBox&) { return QMessageBox::No; });
        Type(UrlOf(site));
        Download();
        QVERIFY(QTest::qWaitFor([&] { return site.Requests().size() >= 3; }, kWait));

        // Escape answered No leaves the run going; the short wait below gives it time to stop if
        // it wrongly would.
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Are you sure want to exit?")});
        QTest::qWait(100);
        QVERIFY(dlg->Crawl().Underway());
        QVERIFY(dlg->RunThreadAlive());
        QVERIFY(dlg->isVisible());

        boxes.SetPolicy([](const test::SeenBox&) { return QMessageBox::Yes; });
        // Answered Yes, the crawl is stopped before the key click returns, while the dialog
        // finishes only once the run thread has ended.
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(!dlg->Crawl().Underway());
        QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, kWait));
        QVERIFY(!dlg->RunThreadAlive());
        // The stopped run still wrote its project file, so the copy can be resumed later.
        QVERIFY(fs::exists(SiteFolder(site) / "project.cfg"));
        // No one is left to ask whether to view the copy.
        QCOMPARE(boxes.Texts().size(), 2);
        // Fewer than all 31 pages were asked for, so the exit cut the run short.
        QVERIFY(site.Requests().size() < 31);
    }

    void destroyingTheWindowDuringARunWaitsForTheRun() {
        MiniSite site(LinkedPages(30), 300);
        BoxAnswerer boxes;
        Type(UrlOf(site));
        Download();
        QVERIFY(QTest::qWaitFor([&] { return site.Requests().size() >= 3; }, kWait));
        // After reset the thread has been joined, so the checks below see the finished state of
        // the folder.
        dlg.reset(); // stops the run, answers its last question itself, joins it
        QVERIFY(fs::exists(SiteFolder(site) / "project.cfg"));
        // The run's closing question was not shown to the user as a message box.
        QVERIFY(boxes.Texts().isEmpty());
    }

    void theWindowCanBeResizedAndMaximized() {
        QVERIFY(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(ControlsInside());
        // From a size at which no box is squeezed (a small screen may have
        // made the window smaller than that).
        const QSize first = dlg->size().expandedTo(dlg->sizeHint());
        dlg->resize(first);
        QTRY_COMPARE(dlg->size(), first);
        const int title = Box(1002)->height();
        const int log = Box(1003)->height();

        // Larger: the log box takes the room.
        const QSize larger = first + QSize(300, 200);
        dlg->resize(larger);
        QTRY_COMPARE(dlg->size(), larger);
        // Of the 200 extra pixels of height, at least 150 go to the log box while the titles box
        // keeps its height.
        QTRY_VERIFY(Box(1003)->height() >= log + 150);
        QCOMPARE(Box(1002)->height(), title);
        QVERIFY(ControlsInside());

        // Smaller than its controls: the window stops at its smallest size.
        dlg->resize(100, 100);
        // The resize is clamped at the minimum size, which must itself exceed 100 by 100.
        QTRY_COMPARE(dlg->size(), dlg->minimumSize());
        QVERIFY(dlg->minimumSize().width() > 100 && dlg->minimumSize().height() > 100);
        QVERIFY(ControlsInside());

        dlg->showMaximized();
        QTRY_VERIFY(dlg->isMaximized());
        QVERIFY(ControlsInside());
        // Back to normal, so the window manager state does not reach the cleanup.
        dlg->showNormal();
    }

    // Also run with QT_SCALE_FACTOR=2 (app_window_2x_test): a logical pixel
    // is two of the screen's then.
    void theSmallestWindowFitsA1280x800ScreenAtTwiceTheScale() {
        // At a ratio of 2 the room below is floor(1264 / 2) = 632 by floor(720 / 2) = 360 logical
        // pixels; at 1 it is 1264 by 720.
        const qreal ratio = dlg->devicePixelRatioF();
        // The window manager's frame and title bar and a desktop panel
        // take about this much of the screen, in its own pixels.
        const QSize screen(qFloor((1280 - 16) / ratio), qFloor((800 - 80) / ratio));
        const QSize smallest = dlg->minimumSize();
        QVERIFY2(smallest.width() <= screen.width() && smallest.height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2 at %3x does not fit %4x%5")
                                .arg(smallest.width())
                                .arg(smallest.height())
                                .arg(ratio)
                                .arg(screen.width())
                                .arg(screen.height())));
        dlg->resize(smallest);
        QTRY_COMPARE(dlg->size(), smallest);
        QVERIFY(ControlsInside());
    }

    void theWindowOpensNoLargerThanItsScreen() {
        // At twice the scale the first size would be taller than the screen.
        const QSize room =
            dlg->screen()->availableGeometry().size().expandedTo(dlg->minimumSizeHint());
        QVERIFY2(dlg->width() <= room.width() && dlg->height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                .arg(dlg->width())
                                .arg(dlg->height())
                                .arg(room.width())
                                .arg(room.height())));
    }

    void theLogBoxShowsWholeLines() {
        // A line longer than the box is wide, as a summary naming a deep
        // folder is: it wraps, and no part of it lies outside the view.
        const QString line = QStringLiteral("Download finished: ") + QString(300, QLatin1Char('x'));
        // Appending alone does not show the text; BoxChanged and RefreshNow put it into the log
        // box before the check.
        dlg->AppendLog(line.toStdString() + "\r\n");
        dlg->BoxChanged(kLogBox);
        dlg->RefreshNow();
        QPlainTextEdit* box = Box(1003);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Height of the first block divided by the line spacing counts its visual lines, so 2 or
        // more means the long line wrapped.
        auto lines = [box] {
            const QTextBlock line = box->document()->firstBlock();
            return box->document()->documentLayout()->blockBoundingRect(line).height() /
                   box->fontMetrics().lineSpacing();
        };
        QTRY_VERIFY2(lines() >= 2, qPrintable(QString::number(lines())));
        // A maximum of zero means no horizontal scrolling, so no part of the line is out of view.
        QCOMPARE(box->horizontalScrollBar()->maximum(), 0);
    }

    void optionsBeforeTheAddressAreOptions() {
        struct Case {
            QStringList args;
            const char* address; // nullptr: refused
            std::optional<int> maxCount;
        };
        // Qt's own options (-style, -platform, -reverse, -stylesheet), with or without "=", mix
        // with the program's before and after the address; "--" makes "-style" the address;
        // unknown options are refused.
        const Case cases[] = {
            {{"-style", "Fusion", "http://a/"}, "http://a/", {}},
            {{"-platform", "offscreen", "-reverse", "--max-count", "5", "http://a/"},
             "http://a/",
             5},
            {{"-style=Fusion", "--update", "http://a/"}, "http://a/", {}},
            {{"--max-count=7", "http://a/", "-stylesheet", "x.qss"}, "http://a/", 7},
            {{"--", "-style"}, "-style", {}},
            {{"--level", "2", "http://a/"}, nullptr, {}},
            {{"-nosuchoption", "http://a/"}, nullptr, {}},
        };
        for (const Case& c : cases) {
            // argv[0] is the program name; bytes owns every argument's storage and is filled
            // completely before argv takes pointers into it, so no pointer is left dangling by a
            // reallocation.
            std::vector<QByteArray> bytes{QByteArrayLiteral("pagegatherer")};
            for (const QString& a : c.args)
                bytes.push_back(a.toLocal8Bit());
            std::vector<char*> argv;
            for (QByteArray& b : bytes)
                argv.push_back(b.data());
            CConsoleOptions options;
            std::string error;
            const EParse result =
                ReadWindowArgs(static_cast<int>(argv.size()), argv.data(), options, error);
            const QByteArray what = c.args.join(' ').toLocal8Bit();
            if (!c.address) {
                QVERIFY2(result == EParse::Error, what.constData());
                QVERIFY2(!error.empty(), what.constData());
                continue;
            }
            QVERIFY2(result == EParse::Ok, (what + ": " + error.c_str()).constData());
            QVERIFY2(options.address && *options.address == c.address, what.constData());
            // A max-count override exists only when the option was given, in either "--max-count
            // 5" or "--max-count=7" form, and it then holds that number.
            const SettingValue* count = options.overrides.Find(ESetting::MaxCount);
            QVERIFY2(bool(count) == c.maxCount.has_value(), what.constData());
            if (count)
                QVERIFY2(*count == SettingValue(*c.maxCount), what.constData());
        }
    }

    void helpContentsOpensThePageBesideTheProgram() {
        UrlRecorder desktop;
        fs::create_directory(cwd->Path() / "elsewhere");
        // Moving to another directory shows the help page is found beside the program, not
        // relative to the current directory.
        fs::current_path(cwd->Path() / "elsewhere");
        dlg->Command(kCmdHelpContents)->trigger();
        QCOMPARE(desktop.opened.size(), 1);
        QString expected = QCoreApplication::applicationDirPath() + "/help/Pagegatherer.html";
        QCOMPARE(desktop.opened[0], QUrl::fromLocalFile(expected));
        // The file must also exist, not only be the address handed to the desktop.
        QVERIFY(QFileInfo::exists(expected));
    }

    void withoutADisplayItPointsToTheConsole_data() {
        QTest::addColumn<QString>("display");
        QTest::newRow("no display") << QString();
        // ":987" names a display that no server answers, while the first row has no display at
        // all.
        QTest::newRow("unreachable display") << QStringLiteral(":987");
    }
    void withoutADisplayItPointsToTheConsole() {
        QFETCH(QString, display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no platform plugin forced and no display, the program cannot open its window.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(PG_PROGRAM), {QStringLiteral("http://127.0.0.1:1/")});
        QVERIFY(program.waitForFinished(kWait));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // Exit code 1, with the console usage line on standard error telling how to run without a
        // window.
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(program.readAllStandardError().contains("pagegatherer --console [options] URL"),
                 "no hint");
    }

    void aboutBox() {
        QString caption, text;
        // trigger opens the About dialog modally and returns only after it closes; this zero-time
        // timer runs inside that modal loop, reads the dialog and closes it with Escape.
        QTimer::singleShot(0, this, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            // Any other modal dialog is rejected, so trigger returns and the caption check fails
            // instead of the test hanging.
            if (!about) {
                if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    other->reject();
                return;
            }
            caption = about->windowTitle();
            // The last non-empty label's text is kept as the dialog's text.
            for (QLabel* l : about->findChildren<QLabel*>())
                if (!l->text().isEmpty())
                    text = l->text();
            QTest::keyClick(about, Qt::Key_Escape);
        });
        dlg->Command(kCmdAbout)->trigger();
        QCOMPARE(caption, QStringLiteral("About Pagegatherer"));
        QCOMPARE(text, QStringLiteral("Pagegatherer Version 1.0"));
    }
};

PG_APP_TEST_MAIN(WindowTest)
#include "window_test.moc"
