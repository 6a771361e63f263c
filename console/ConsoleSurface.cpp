#include "console/ConsoleSurface.h"

#include "job/RunLog.h"
#include "platform/Text.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pg {
namespace {

using namespace std::chrono_literals;

// Often enough to look alive, rare enough to cost nothing.
constexpr auto kRedrawInterval = 200ms;
// How long the printer lets new lines gather after it has written some.
constexpr auto kGatherTime = 20ms;
// A row for each worker, then the totals.
constexpr int kStatusRows = kWorkerCount + 1;
// Below this many rows the log would have no room to scroll.
constexpr int kMinScreenRows = kStatusRows + 3;
constexpr int kBarWidth = 20;
constexpr std::size_t kMaxAnswer = 64;

// Undoes the split screen: the whole screen scrolls again and the cursor
// stays where the log ended. After an abrupt end the shell's prompt may
// follow a half-written line: the exit text ends it.
constexpr const char* kRestoreScreen = "\0337\033[r\0338";
constexpr const char* kRestoreScreenAtExit = "\0337\033[r\0338\n";

int BoxSlot(int boxId) {
    return boxId == kTitleBox ? 0 : 1;
}

bool ScreenSize(std::FILE* out, int& rows, int& cols) {
    winsize ws{};
    if (ioctl(fileno(out), TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return false;
    rows = ws.ws_row;
    cols = ws.ws_col;
    return true;
}

// Cuts text to at most width bytes without splitting a UTF-8 sequence.
std::string Fit(std::string text, std::size_t width) {
    if (text.size() <= width)
        return text;
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

bool Is(const std::string& answer, const char* word) {
    return EqualsNoCase(answer, word);
}

} // namespace

CConsoleSurface::CConsoleSurface(const CConsoleConfig& config, std::FILE* out, std::FILE* err)
    : m_config(config), m_out(out), m_err(err) {}

CConsoleSurface::~CConsoleSurface() {
    Finish();
}

const char* CConsoleSurface::RestoreText() const {
    return Drawing() ? kRestoreScreenAtExit : "";
}

void CConsoleSurface::Begin() {
    {
        std::lock_guard out(m_outGuard);
        if (Drawing())
            SetUpScreenLocked();
    }
    m_printer = std::thread([this] { PrinterLoop(); });
}

void CConsoleSurface::Finish() {
    {
        std::lock_guard wake(m_wakeGuard);
        m_quit = true;
    }
    m_wake.notify_one();
    if (m_printer.joinable())
        m_printer.join();

    std::lock_guard out(m_outGuard);
    if (m_finished)
        return;
    m_finished = true;
    PrintPendingLocked(true);
    if (m_statusLines) {
        DrawRowsLocked();
        RestoreScreenLocked();
    }
}

void CConsoleSurface::End(int exitStatus) {
    std::lock_guard out(m_outGuard);
    const CRunTotals totals = Totals();
    if (m_config.output == EConsoleOutput::Json)
        WriteLocked(SummaryJson(totals, exitStatus) + "\n", m_out);
    else if (m_config.output == EConsoleOutput::Quiet && !totals.summary.empty())
        WriteLocked(totals.summary + "\n", m_out);
}

void CConsoleSurface::TotalsChanged() {
    m_rowsDirty.store(true, std::memory_order_relaxed);
}

void CConsoleSurface::FetchFinished(const CFetchReport& report) {
    if (m_config.output != EConsoleOutput::Json)
        return;
    std::string line = FetchJson(report);
    line += '\n';
    {
        std::lock_guard json(m_jsonGuard);
        m_json += line;
    }
    WakePrinter();
}

void CConsoleSurface::ErrorReported(std::string_view text) {
    // The log on standard output has it already.
    if (Logging())
        return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Errors name the site's files and addresses, and are read by a person.
    Notice(ForTerminal(line));
}

void CConsoleSurface::BoxChanged(int) {
    if (Logging()) // the other outputs print nothing of the texts
        WakePrinter();
}

void CConsoleSurface::WakePrinter() {
    // Only the first change after a print needs to wake the printer; it
    // takes everything appended up to the moment it looks.
    if (!m_textPending.exchange(true)) {
        { std::lock_guard wake(m_wakeGuard); }
        m_wake.notify_one();
    }
}

void CConsoleSurface::RowChanged(int) {
    // Called after every chunk of every fetch: a flag, nothing more.
    m_rowsDirty.store(true, std::memory_order_relaxed);
}

void CConsoleSurface::StopRequested() {
    m_stopAsked.store(true);
}

void CConsoleSurface::TerminalResized() {
    m_resized.store(true);
    { std::lock_guard wake(m_wakeGuard); }
    m_wake.notify_one();
}

void CConsoleSurface::Notice(const std::string& text) {
    std::lock_guard out(m_outGuard);
    PrintPendingLocked(false);
    WriteLocked(text + "\n", m_err);
}

void CConsoleSurface::PrinterLoop() {
    std::unique_lock wake(m_wakeGuard);
    auto lastDraw = std::chrono::steady_clock::now() - kRedrawInterval;
    while (!m_quit) {
        auto ready = [this] { return m_quit || m_textPending.load() || m_resized.load(); };
        if (m_config.terminal)
            m_wake.wait_for(wake, kRedrawInterval, ready);
        else
            m_wake.wait(wake, ready);
        if (m_quit)
            break;
        wake.unlock();
        {
            std::lock_guard out(m_outGuard);
            if (m_resized.exchange(false) && Drawing())
                SetUpScreenLocked();
            PrintPendingLocked(false);
            auto now = std::chrono::steady_clock::now();
            if (m_statusLines && now - lastDraw >= kRedrawInterval &&
                m_rowsDirty.exchange(false, std::memory_order_relaxed)) {
                DrawRowsLocked();
                lastDraw = now;
            }
        }
        wake.lock();
        // Lines that arrive meanwhile go out together: at most some fifty
        // writes a second instead of one for every line.
        m_wake.wait_for(wake, kGatherTime, [this] { return m_quit; });
    }
}

void CConsoleSurface::PrintPendingLocked(bool final) {
    m_textPending.store(false);
    std::string out;
    if (!Logging()) {
        // The log is in the site folder's log file; only JSON lines go out.
        {
            std::lock_guard json(m_jsonGuard);
            out.swap(m_json);
        }
        if (!out.empty())
            WriteLocked(out, m_out);
        return;
    }
    // The log first: a page's title then follows the page's own lines when
    // both arrived between two looks.
    for (int box : {kLogBox, kTitleBox}) {
        const int slot = BoxSlot(box);
        std::size_t skipped = 0;
        std::string fresh = TakeTextFrom(box, m_taken[slot], &skipped);
        std::string& text = m_partial[slot];
        if (skipped > 0) {
            // The output was held up for longer than the surface keeps
            // lines: what it dropped meanwhile is only in the log file.
            text.clear();
            out += "(" + std::to_string(skipped) + " bytes of " +
                   (box == kTitleBox ? std::string("titles left out here)\n")
                                     : std::string("the log left out here; the site folder's ") +
                                           kLogFileName + " has them)\n");
        }
        text += fresh;
        std::size_t start = 0;
        for (;;) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                if (!final || start == text.size())
                    break;
                end = text.size();
            }
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (box == kTitleBox)
                out += "title: ";
            out += m_config.terminal ? ForTerminal(line) : line;
            out += '\n';
            start = std::min(end + 1, text.size());
        }
        text.erase(0, start);
    }
    if (!out.empty())
        WriteLocked(out, m_out);
}

std::string CConsoleSurface::ForTerminal(const std::string& line) const {
    // The site's addresses and titles reach the log: never let them drive
    // the terminal. C0 controls, DEL and UTF-8-encoded C1 controls become '?'.
    std::string clean;
    clean.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            clean += '?';
        } else if (c == 0xC2 && i + 1 < line.size() &&
                   static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
            clean += '?';
            ++i;
        } else {
            clean += static_cast<char>(c);
        }
    }
    return clean;
}

void CConsoleSurface::WriteLocked(const std::string& bytes, std::FILE* stream) {
    if (stream == m_err)
        std::fflush(m_out);
    std::fflush(stream);
    const int fd = fileno(stream);
    if (fd < 0) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        std::fflush(stream);
        return;
    }
    // Past stdio: on a terminal it is line-buffered, which costs a write for
    // every line; here the lines gathered meanwhile go out in one.
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A terminal left non-blocking by another program.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        if (n <= 0)
            return; // the reader is gone: the output is lost, not the run
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void CConsoleSurface::SetUpScreenLocked() {
    int rows = 0, cols = 0;
    const bool sized = ScreenSize(m_out, rows, cols);
    if (!sized || rows < kMinScreenRows) {
        if (m_statusLines)
            RestoreScreenLocked();
        return;
    }
    std::string seq;
    if (!m_statusLines) {
        // Push what the screen showed into the scrollback, then keep the top
        // rows for the workers and let the log scroll below them.
        seq.append(static_cast<std::size_t>(rows - 1), '\n');
        seq += "\033[" + std::to_string(kStatusRows + 1) + ";" + std::to_string(rows) + "r";
        seq += "\033[" + std::to_string(kStatusRows + 1) + ";1H\033[J";
    } else {
        // A new size: the scrolling region is set anew, which puts the cursor
        // home; it goes back where it was, be it the middle of a question.
        seq +=
            "\0337\033[" + std::to_string(kStatusRows + 1) + ";" + std::to_string(rows) + "r\0338";
    }
    m_statusLines = true;
    m_screenRows = rows;
    m_screenCols = cols;
    WriteLocked(seq, m_out);
    DrawRowsLocked();
}

void CConsoleSurface::RestoreScreenLocked() {
    WriteLocked(kRestoreScreen, m_out);
    m_statusLines = false;
}

void CConsoleSurface::DrawRowsLocked() {
    std::string seq = "\0337"; // the log's cursor, given back below
    const std::size_t width = static_cast<std::size_t>(std::max(m_screenCols - 1, 1));
    for (int i = 0; i < kWorkerCount; ++i) {
        const CRowProgress row = Row(i);
        long long span = static_cast<long long>(row.high) - row.low;
        long long done = static_cast<long long>(row.pos) - row.low;
        int percent = span > 0 ? static_cast<int>(std::clamp(done * 100 / span, 0LL, 100LL)) : 0;
        int filled = percent * kBarWidth / 100;
        char head[64];
        std::snprintf(head, sizeof head, "Thread%d: [%s%s] %3d%% ", i + 1,
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '-').c_str(),
                      percent);
        std::string line = head + ForTerminal(row.label);
        seq += "\033[" + std::to_string(i + 1) + ";1H\033[2K" + Fit(line, width);
    }
    seq +=
        "\033[" + std::to_string(kStatusRows) + ";1H\033[2K" + Fit(FormatTotals(Totals()), width);
    seq += "\0338";
    WriteLocked(seq, m_out);
}

bool CConsoleSurface::AskYesNo(EQuestion question, const std::string& text) {
    const std::optional<bool>& given =
        question == EQuestion::Resume ? m_config.resume : m_config.view;
    if (given)
        return *given;
    // Unasked, nothing is thrown away and nothing is opened.
    const bool fallback = question == EQuestion::Resume;
    if (!m_config.askOnInput)
        return fallback;
    std::string line;
    for (std::string prompt = text + " [y/n] "; ReadAnswer(prompt, line);
         prompt = "Please answer y (yes) or n (no) [y/n] ") {
        if (Is(line, "y") || Is(line, "yes"))
            return true;
        if (Is(line, "n") || Is(line, "no"))
            return false;
    }
    return fallback;
}

EResumeAnswer CConsoleSurface::AskResume(const std::string& text) {
    if (m_config.update) {
        Notice("The site folder holds a previous download: bringing it up to date.");
        return EResumeAnswer::Update;
    }
    if (m_config.resume)
        return *m_config.resume ? EResumeAnswer::Continue : EResumeAnswer::Fresh;
    if (!m_config.askOnInput) {
        // Nothing is discarded unasked.
        if (m_config.output != EConsoleOutput::Quiet)
            Notice("The site folder holds a previous download: continuing it (--fresh starts "
                   "afresh, --update brings it up to date).");
        return EResumeAnswer::Continue;
    }
    struct Choice {
        const char* letter;
        const char* word;
        EResumeAnswer answer;
    };
    static constexpr Choice kChoices[] = {
        {"c", "continue", EResumeAnswer::Continue},
        {"u", "update", EResumeAnswer::Update},
        {"f", "fresh", EResumeAnswer::Fresh},
    };
    const std::string first =
        text + "\n  c, continue  fetch what the previous download left"
               "\n  u, update    ask the server again for every saved file, fetch what changed"
               "\n  f, fresh     move the folder's content to the trash and start afresh"
               "\n  Ctrl+D       change nothing and end"
               "\n[c/u/f] ";
    std::string line;
    for (std::string prompt = first; ReadAnswer(prompt, line);
         prompt = "Please answer c (continue), u (update) or f (fresh) [c/u/f] ") {
        for (const Choice& choice : kChoices)
            if (Is(line, choice.letter) || Is(line, choice.word))
                return choice.answer;
    }
    // The end of the input, or Ctrl+C: the question was dismissed.
    return EResumeAnswer::Cancel;
}

// Writes prompt, then reads one line from standard input into line. False
// when the input ends or a stop is asked for meanwhile (the prompt's line
// is ended then).
bool CConsoleSurface::ReadAnswer(const std::string& prompt, std::string& line) {
    // Never into quiet or JSON output.
    std::FILE* to = m_config.terminal && Logging() ? m_out : m_err;
    // Only a stop asked for while the question waits answers it.
    m_stopAsked.store(false);
    {
        std::lock_guard out(m_outGuard);
        PrintPendingLocked(false);
        WriteLocked(prompt, to);
    }
    line.clear();
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (m_stopAsked.load())
            break;
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char c = 0;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c != '\n') {
            if (line.size() < kMaxAnswer)
                line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }
    std::lock_guard out(m_outGuard);
    WriteLocked(std::string("\n"), to);
    return false;
}

void CConsoleSurface::ViewCopy(const std::string& path, bool isPage) {
    bool opened = false;
    if (m_config.display) {
        // The desktop's own opener, given one argument: no shell sees the path.
        const QString url = QUrl::fromLocalFile(QString::fromLocal8Bit(path)).toString();
        opened = QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{url});
    }
    std::lock_guard out(m_outGuard);
    PrintPendingLocked(false);
    WriteLocked(std::string(opened ? "opened: " : (isPage ? "page: " : "folder: ")) + path + "\n",
                Logging() ? m_out : m_err);
}

} // namespace pg
