// The main window as the engine's surface: boxes and rows refreshed on a
// timer, the run thread, and the run's questions.

#include "app/MainDlg.h"

#include "job/RunLog.h"
#include "settings/MessageBox.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace pg {
namespace {

constexpr unsigned kTitleDirty = 1;
constexpr unsigned kLogDirty = 2;

// The texts end their lines with "\r\n"; the boxes want "\n". A '\r' at the
// very end may be the first half of a line end still to come, so it is left
// for the next refresh: taken says how many bytes were used.
QString ForDisplay(const std::string& text, std::size_t& taken) {
    taken = text.size();
    if (taken > 0 && text[taken - 1] == '\r')
        --taken;
    QString s = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(taken));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// The warning at the end of a run with failures: what failed first, then
// the run's figures.
QString FailureText(const std::string& startPage, const std::string& summary) {
    QString text;
    // The run names a failed start page in its summary too; once is enough.
    if (!startPage.empty() && summary.find(startPage) == std::string::npos) {
        text = QString::fromLocal8Bit(AsSentence(startPage));
    } else if (startPage.empty()) {
        text = QStringLiteral("Some addresses could not be fetched; the log names them.");
    }
    if (!summary.empty())
        text +=
            (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + QString::fromLocal8Bit(summary);
    return text;
}

} // namespace

void CMainDlg::BoxChanged(int boxId) {
    m_dirtyBoxes.fetch_or(boxId == kTitleBox ? kTitleDirty : kLogDirty);
}

void CMainDlg::RowChanged(int row) {
    if (row >= 0 && row < kWorkerCount)
        m_dirtyRows.fetch_or(1u << row);
}

void CMainDlg::TotalsChanged() {
    m_dirtyTotals.store(true);
}

void CMainDlg::RefreshTotals() {
    const CRunTotals totals = Totals();
    m_pTotals->setText(QString::fromLocal8Bit(FormatTotals(totals)));
    QString where;
    if (totals.phase == ERunPhase::Ended && !totals.folder.empty()) {
        const QString folder = QString::fromLocal8Bit(totals.folder);
        // A deep folder loses its middle, not the site's name at its end;
        // the tip has the whole path.
        where = QStringLiteral("The copy is in ") + folder;
        m_pCopyPath->setToolTip(folder);
    } else {
        m_pCopyPath->setToolTip(QString());
    }
    m_pCopyPath->setText(
        QFontMetrics(m_pCopyPath->font()).elidedText(where, Qt::ElideMiddle, m_pCopyPath->width()));
}

void CMainDlg::RefreshNow() {
    unsigned boxes = m_dirtyBoxes.exchange(0);
    if (boxes & kTitleDirty)
        RefreshBox(kTitleBox);
    if (boxes & kLogDirty)
        RefreshBox(kLogBox);
    unsigned rows = m_dirtyRows.exchange(0);
    for (int i = 0; i < kWorkerCount; ++i)
        if (rows & (1u << i))
            RefreshRow(i);
    if (m_dirtyTotals.exchange(false))
        RefreshTotals();
}

void CMainDlg::RefreshBox(int boxId) {
    QPlainTextEdit* box = boxId == kTitleBox ? m_pTitleBox : m_pLogBox;
    CBoxView& view = boxId == kTitleBox ? m_titleView : m_logView;
    m_bWritingBox = true;
    std::size_t taken = 0;
    // The texts only grow during a run, so usually only the new end is
    // added; a text that was emptied, a box the user typed into, or a box
    // that fell so far behind that the engine dropped lines it had not
    // shown yet, is shown anew.
    std::size_t end = view.shown;
    std::string more;
    bool anew = view.replace || TextLength(boxId) < view.shown;
    if (!anew) {
        std::size_t skipped = 0;
        more = TakeTextFrom(boxId, end, &skipped);
        anew = skipped > 0;
    }
    if (anew) {
        end = 0;
        std::string all = TakeTextFrom(boxId, end);
        box->setPlainText(ForDisplay(all, taken));
        view = {end - (all.size() - taken), false};
    } else {
        QString add = ForDisplay(more, taken);
        if (!add.isEmpty()) {
            QTextCursor last(box->document());
            last.movePosition(QTextCursor::End);
            last.insertText(add);
        }
        view.shown = end - (more.size() - taken);
    }
    m_bWritingBox = false;
    // The end of the text in view.
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

void CMainDlg::RefreshRow(int row) {
    const CRowProgress state = Row(row);
    m_pFile[row]->setText(QString::fromLocal8Bit(state.label));
    QProgressBar* view = m_pBar[row];
    if (state.high > state.low) {
        view->setRange(state.low, state.high);
        view->setValue(state.pos);
    } else {
        // An empty range: an empty bar, not the busy indicator.
        view->setRange(0, 1);
        view->setValue(0);
    }
}

bool CMainDlg::AskOnWindowThread(std::function<bool()> ask, bool fallback) {
    if (QThread::currentThread() == thread())
        return m_bExiting ? fallback : ask();
    auto answer = std::make_shared<std::optional<bool>>();
    {
        std::lock_guard lock(m_answerGuard);
        if (m_bAbandonAnswers)
            return fallback;
    }
    QMetaObject::invokeMethod(
        this,
        [this, ask = std::move(ask), answer, fallback] {
            bool result = m_bExiting ? fallback : ask();
            {
                std::lock_guard lock(m_answerGuard);
                *answer = result;
            }
            m_answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_answerGuard);
    m_answered.wait(lock, [&] { return answer->has_value() || m_bAbandonAnswers; });
    return answer->has_value() ? **answer : fallback;
}

bool CMainDlg::AskYesNo(EQuestion question, const std::string& text) {
    // A run with failures gets the warning box once it has ended, not an
    // offer to view a copy that lacks them. Asked on the run thread, after
    // the run has set its outcome.
    if (question == EQuestion::View && m_crawl.Outcome() == kRunFailedFetches)
        return false;
    if (question == EQuestion::View && m_givenView)
        return *m_givenView;
    // Unasked, a resume keeps the previous download (a fresh start would
    // throw it away) and the copy is not opened.
    const bool fallback = question == EQuestion::Resume;
    QString qtext = QString::fromLocal8Bit(text);
    QMessageBox::Icon icon =
        question == EQuestion::Resume ? QMessageBox::Question : QMessageBox::Information;
    return AskOnWindowThread(
        [this, qtext, icon] {
            return ShowMessageBox(this, qtext, icon, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        },
        fallback);
}

EResumeAnswer CMainDlg::AskResume(const std::string& text) {
    // The command line's answer is for its own address: taken by the first
    // download only, so that no later copy goes to the trash unasked.
    if (const std::optional<EResumeAnswer> given = std::exchange(m_givenResume, std::nullopt))
        return *given;
    // Unanswered (the window went away meanwhile), the question counts as
    // dismissed: the run ends and the copy stays as it is.
    // Atomic: a box still open when the window gives up on answers may
    // close after the run has read the fallback.
    auto answer = std::make_shared<std::atomic<EResumeAnswer>>(EResumeAnswer::Cancel);
    const QString qtext = QString::fromLocal8Bit(text);
    AskOnWindowThread(
        [this, qtext, answer] {
            QMessageBox box(QMessageBox::Question, ApplicationCaption(), qtext,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Apply |
                                QMessageBox::Cancel,
                            this);
            box.setTextFormat(Qt::PlainText);
            // The third answer brings a finished copy up to date.
            box.button(QMessageBox::Apply)->setText(QStringLiteral("Update"));
            box.setDefaultButton(QMessageBox::Yes);
            // Esc and the close button mean Cancel, never "No": No throws
            // the previous copy away.
            box.setEscapeButton(QMessageBox::Cancel);
            const int chosen = box.exec();
            answer->store(chosen == QMessageBox::Yes     ? EResumeAnswer::Continue
                          : chosen == QMessageBox::Apply ? EResumeAnswer::Update
                          : chosen == QMessageBox::No    ? EResumeAnswer::Fresh
                                                         : EResumeAnswer::Cancel);
            return true;
        },
        true);
    return answer->load();
}

void CMainDlg::ViewCopy(const std::string& path, bool) {
    QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(path));
    QMetaObject::invokeMethod(
        this, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
}

void CMainDlg::TellHowItEnded(ERunResult result) {
    // A dismissed question ends the run without an error: the user chose it.
    if (result != kRunOk && result != kRunStopped) {
        // The box names what went wrong when the run knows it.
        QString text = QStringLiteral("Meet some error, sotpped.");
        const std::string reason = m_crawl.RunError();
        if (!reason.empty())
            text += QStringLiteral("\n") + QString::fromLocal8Bit(AsSentence(reason));
        if (const std::string why = m_crawl.WriteError(); !why.empty() && why != reason)
            text += QStringLiteral("\n\n") + QString::fromLocal8Bit(why);
        AskOnWindowThread(
            [this, text] {
                ShowMessageBox(this, text, QMessageBox::Warning);
                return true;
            },
            true);
    } else if (result == kRunOk && m_crawl.Outcome() == kRunFailedFetches) {
        const QString text = FailureText(m_crawl.StartPageFailure(), Totals().summary);
        AskOnWindowThread(
            [this, text] {
                ShowFailureBox(text);
                return true;
            },
            true);
    }
}

void CMainDlg::ShowFailureBox(const QString& text) {
    QMessageBox box(QMessageBox::Warning, ApplicationCaption(), text,
                    QMessageBox::Ok | QMessageBox::Open, this);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Open)->setText(QStringLiteral("Show log"));
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Open)
        ShowLog();
}

void CMainDlg::ShowLog() {
    // The log file holds every line of the run, also those the box has
    // dropped, and a viewer can search it; without one the box shows its
    // end.
    const std::string folder = Totals().folder;
    const QString file =
        QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(kLogFileName);
    // A link planted under the log's name is not opened: it may point
    // anywhere.
    const QFileInfo info(file);
    if (!folder.empty() && !info.isSymLink() && info.isFile() &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        return;
    m_pLogBox->setFocus(Qt::OtherFocusReason);
    m_pLogBox->moveCursor(QTextCursor::End);
    m_pLogBox->verticalScrollBar()->setValue(m_pLogBox->verticalScrollBar()->maximum());
}

void CMainDlg::OnRunThreadEnded() {
    if (!m_crawl.Busy() || !m_crawl.Over())
        return; // waited for already, or a newer run is under way
    m_crawl.Wait();
    RefreshNow();
    emit RunEnded();
    if (m_bExiting) {
        QDialog::reject();
        return;
    }
    if (m_bDownloadHeld) {
        m_bDownloadHeld = false;
        OnDownload();
    }
}

} // namespace pg
