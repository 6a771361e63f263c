// The console front end as a user or a script meets it: the real program,
// started in a temporary folder against a real server on 127.0.0.1, its
// standard output read through a pipe (so not a terminal).

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/MiniSite.h"
#include "support/TestServer.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pg::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The console program with these arguments.
std::vector<std::string> ConsoleArgs(const std::vector<std::string>& args) {
    std::vector<std::string> all{PG_PROGRAM, "--console"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

Outcome RunProgram(const std::vector<std::string>& args, const fs::path& cwd) {
    return RunChild(ConsoleArgs(args), cwd);
}

bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line)
            return true;
    return false;
}

// What standard error says after "Meet some error, sotpped.": "" when
// nothing, the reason's line when one follows, "?" when it is missing or
// more than one line follows.
std::string ErrorEnd(const std::string& err) {
    const std::string line = "Meet some error, sotpped.\n";
    const std::size_t at = err.find(line);
    if (at == std::string::npos)
        return "?";
    const std::string rest = err.substr(at + line.size());
    if (rest.empty())
        return rest;
    return rest.find('\n') == rest.size() - 1 && rest.size() > 1 ? rest : "?";
}

const std::string kHome =
    "<html><head><title>Home</title></head><body>"
    "<a href=\"a.htm\">A</a> <a href=\"sub/c.htm\">C</a> <img src=\"pic.png\">"
    "</body></html>";
const std::string kPageA =
    "<html><head><title>Page A</title></head><body><a href=\"sub/c.htm\">C</a></body></html>";
const std::string kPageC =
    "<html><head><title>Page C</title></head><body><a href=\"../a.htm\">A</a></body></html>";
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'p');

std::map<std::string, Page> SmallSite() {
    return {{"/", {"text/html", kHome}},
            {"/a.htm", {"text/html", kPageA}},
            {"/sub/c.htm", {"text/html", kPageC}},
            {"/pic.png", {"image/png", kPicture}}};
}

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        // One settings profile per test process; each test starts without one.
        std::error_code ec;
        fs::remove(SettingsFile(), ec);
    }

    static fs::path SettingsFile() {
        return fs::path(std::getenv("XDG_CONFIG_HOME")) / "Varnok software" / "pagegatherer.conf";
    }
    static std::map<std::string, std::string> StoredSettings() {
        QSettings settings(QString::fromStdString(SettingsFile().string()), QSettings::IniFormat);
        std::map<std::string, std::string> all;
        for (const QString& key : settings.allKeys())
            all[key.toStdString()] = settings.value(key).toString().toStdString();
        return all;
    }
    static void StoreSettings(const std::map<std::string, std::string>& values) {
        QSettings settings(QString::fromStdString(SettingsFile().string()), QSettings::IniFormat);
        for (const auto& [key, value] : values)
            settings.setValue(QString::fromStdString("Settings/" + key),
                              QString::fromStdString(value));
        settings.sync();
    }

    // The copy's folder: the host, and the port when it is not the scheme's
    // own (never, for a test server).
    fs::path Site(const std::string& url) const {
        std::string hostPort = url.substr(url.find("//") + 2);
        hostPort = hostPort.substr(0, hostPort.find('/'));
        std::replace(hostPort.begin(), hostPort.end(), ':', '_');
        return m_dir / hostPort;
    }

    TempDir m_temp{"pg-console"};
    const fs::path m_dir = m_temp.Path();
};

TEST_F(Console, CopiesTheSiteAndPrintsEveryLogLineAsItsOwnLine) {
    MiniSite site(SmallSite());
    const fs::path copy = Site(site.Url());
    Outcome run = RunProgram({"--fresh", "--no-view", "--image", site.Url()}, m_dir);

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Slurp(copy / "index.htm").find("<title>Home</title>"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(copy / "a.htm"));
    EXPECT_TRUE(fs::is_regular_file(copy / "sub" / "c.htm"));
    EXPECT_EQ(Slurp(copy / "pic.png"), kPicture);
    EXPECT_TRUE(fs::is_regular_file(copy / "project.cfg"));

    // Not a terminal: no status lines, no control bytes, nothing but the
    // log's own lines and the titles.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.out.find('\033'), std::string::npos);
    const std::regex opening(R"(-------------(\d+):(.*)\.\.\.)");
    const std::regex closing(R"(-------------(\d+):\((\d+) bytes, \d+ seconds\)----------)");
    const std::regex summary(R"(Download finished: 4 saved, 0 failed, 0 skipped, 0 cancelled, )"
                             R"(\d+ bytes, [\d.]+ seconds\. The copy is in .+)");
    std::set<std::string> opened, closed, titles;
    std::map<std::string, std::string> bytes;
    int summaries = 0;
    for (const std::string& line : Lines(run.out)) {
        std::smatch m;
        if (std::regex_match(line, summary))
            ++summaries;
        else if (std::regex_match(line, m, opening))
            opened.insert(m[2]);
        else if (std::regex_match(line, m, closing)) {
            closed.insert(m[1]);
            bytes[m[1]] = m[2];
        } else if (line.rfind("title: ", 0) == 0)
            titles.insert(line.substr(7));
        else
            ADD_FAILURE() << "a line that is neither the log's nor a title: " << line;
    }
    EXPECT_EQ(opened, (std::set<std::string>{"index.htm", "a.htm", "sub/c.htm", "pic.png"}));
    EXPECT_EQ(closed, (std::set<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(bytes["0"], std::to_string(kHome.size()));
    EXPECT_EQ(titles, (std::set<std::string>{"Home", "Page A", "Page C"}));
    EXPECT_TRUE(HasLine(run.out, "-------------0:index.htm..."));
    EXPECT_EQ(summaries, 1) << run.out;
}

TEST_F(Console, OptionsOverrideTheSettingsForOneRunAndAreNotStored) {
    MiniSite site(SmallSite());
    const fs::path copy = Site(site.Url());
    // Stored: one file at most, no text pages, no images, the worker named.
    StoreSettings({{"MaxCount", "1"},
                   {"text", "0"},
                   {"image", "0"},
                   {"show thread", "1"},
                   {"history", site.Url()}});
    const auto before = StoredSettings();

    Outcome run = RunProgram({"--fresh", "--no-view", "--max-count", "0", "--text", "--image",
                              "--no-show-thread", site.Url()},
                             m_dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(copy / "index.htm"));
    EXPECT_TRUE(fs::is_regular_file(copy / "sub" / "c.htm"));
    EXPECT_TRUE(fs::is_regular_file(copy / "pic.png"));
    EXPECT_TRUE(HasLine(run.out, "-------------0:index.htm..."));
    EXPECT_EQ(run.out.find(", thread:"), std::string::npos);
    EXPECT_EQ(StoredSettings(), before);

    // The stored settings still rule a run without options.
    Outcome plain = RunProgram({"--fresh", "--no-view", site.Url()}, m_dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(std::regex_search(
        plain.out, std::regex(R"(\n?-------------0:index\.htm, thread:[0-4]\.\.\.\n)")))
        << plain.out;
    EXPECT_EQ(plain.out.find("-------------1:"), std::string::npos) << plain.out;
    EXPECT_FALSE(fs::exists(copy / "index.htm"));
    EXPECT_EQ(StoredSettings(), before);
}

TEST_F(Console, ResumeKeepsThePreviousDownloadAndFreshStartsAgain) {
    struct Case {
        std::vector<std::string> answer;
        bool startsAfresh;
        bool fetches; // the whole site: afresh, or asked again by an update
    };
    const Case cases[] = {
        {{"--resume"}, false, false},
        {{"--fresh"}, true, true},
        {{}, false, false}, // no terminal to ask: nothing is thrown away unasked
        // The done address is asked for again; its file is missing, so it
        // is written, and its links are new.
        {{"--update"}, false, true},
    };
    MiniSite site(SmallSite());
    const fs::path copy = Site(site.Url());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.empty() ? "no answer" : c.answer[0]);
        fs::remove_all(copy);
        fs::create_directories(copy);
        // A previous download whose only address is done.
        std::ofstream(copy / "project.cfg") << "1\n1 \n";
        std::ofstream(copy / "kept.txt") << "from before";
        site.ClearRequests();

        std::vector<std::string> args = c.answer;
        args.insert(args.end(), {"--no-view", site.Url()});
        Outcome run = RunProgram(args, m_dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fs::exists(copy / "kept.txt"), !c.startsAfresh);
        EXPECT_EQ(HasLine(run.out, "-------------0:index.htm..."), c.fetches);
        EXPECT_EQ(site.Count("/"), c.fetches ? 1 : 0);
        EXPECT_EQ(run.out.find("; update: 0 unchanged, 1 updated, 3 new, 0 gone, 0 repaired.") !=
                      std::string::npos,
                  c.fetches && !c.startsAfresh)
            << run.out;
        // Afresh: three pages and the home page's picture, a page part.
        std::string project = Slurp(copy / "project.cfg");
        if (project.rfind("#site ", 0) == 0)
            project.erase(0, project.find('\n') + 1);
        EXPECT_EQ(project.substr(0, 2), c.fetches ? "4\n" : "1\n");
    }
}

// -P / --output-dir: the site's folder is made below it (the folder too,
// when missing), the summary names the copy's absolute path, and a later
// run with the same folder resumes the copy there.
TEST_F(Console, OutputDirHoldsTheCopyAndItsResume) {
    MiniSite site(SmallSite());
    const fs::path out = m_dir / "copies" / "here";
    const fs::path copy = out / Site(site.Url()).filename();
    Outcome run = RunProgram({"--fresh", "--no-view", "-P", "copies/here", site.Url()}, m_dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(copy / "index.htm"));
    EXPECT_TRUE(fs::is_regular_file(copy / "a.htm"));
    EXPECT_FALSE(fs::exists(Site(site.Url())));
    EXPECT_NE(run.out.find("The copy is in " + copy.string() + "\n"), std::string::npos) << run.out;

    // A stopped copy: one page left to fetch.
    std::ofstream(copy / "project.cfg") << "2\n1 \n0 a.htm\n";
    fs::remove(copy / "a.htm");
    site.ClearRequests();
    run = RunProgram({"--resume", "--no-view", "--output-dir=" + out.string(), site.Url()}, m_dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(site.Count("/"), 0);
    EXPECT_EQ(site.Count("/a.htm"), 1);
    EXPECT_TRUE(fs::is_regular_file(copy / "a.htm"));
}

TEST_F(Console, OnATerminalTheRowsStayOnTopAndTheQuestionsAreAsked) {
    MiniSite site(SmallSite());
    const fs::path copy = Site(site.Url());
    fs::create_directories(copy);
    std::ofstream(copy / "project.cfg") << "1\n1 \n";
    std::ofstream(copy / "kept.txt") << "from before";

    // Fresh to "continue the previous download?", no to "view?".
    Outcome run = RunOnTerminal(ConsoleArgs({site.Url()}), m_dir, {"f", "n"});
    ASSERT_EQ(run.status, 0) << run.out;
    // The question says what each answer does.
    EXPECT_NE(run.out.find("This website has been downloaded, do you want to continue the "
                           "previous download?\r\n"
                           "  c, continue  fetch what the previous download left\r\n"
                           "  u, update    ask the server again for every saved file, fetch "
                           "what changed\r\n"
                           "  f, fresh     move the folder's content to the trash and start "
                           "afresh\r\n"
                           "  Ctrl+D       change nothing and end\r\n"
                           "[c/u/f] "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Do you want to view the download files? [y/n]"), std::string::npos);
    EXPECT_FALSE(fs::exists(copy / "kept.txt"));
    EXPECT_TRUE(fs::is_regular_file(copy / "sub" / "c.htm"));
    // The log scrolls below six rows kept at the top of the screen (the
    // workers, then the totals), and is still there line by line.
    EXPECT_NE(run.out.find("\033[7;24r"), std::string::npos);
    for (int row = 1; row <= 5; ++row)
        EXPECT_NE(run.out.find("\033[" + std::to_string(row) + ";1H\033[2KThread" +
                               std::to_string(row) + ": ["),
                  std::string::npos);
    // Drawn a last time with the final figures: three pages and the picture.
    const std::size_t totals = run.out.rfind("\033[6;1H\033[2K");
    ASSERT_NE(totals, std::string::npos);
    EXPECT_EQ(run.out.compare(totals + 10, 29, "4 saved, 0 queued, 0 failed, "), 0)
        << run.out.substr(totals, 120);
    EXPECT_NE(run.out.find("-------------0:index.htm...\r\n"), std::string::npos);
    EXPECT_NE(run.out.find("title: Page C\r\n"), std::string::npos);
    // The whole screen scrolls again afterwards.
    EXPECT_NE(run.out.find("\033[r"), std::string::npos);
}

// The resume question on a terminal takes a whole answer only, asking
// again until it gets one; the end of the input dismisses it, and then
// nothing is changed.
TEST_F(Console, TheResumeQuestionTakesAWholeAnswerAndTheEndOfInputChangesNothing) {
    MiniSite site(SmallSite());
    const fs::path copy = Site(site.Url());
    ASSERT_EQ(RunProgram({"--fresh", "--no-view", site.Url()}, m_dir).status, 0);
    std::map<std::string, std::string> before;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(copy))
        if (e.is_regular_file())
            before[e.path().string()] = Slurp(e.path());
    auto files = [&] {
        std::map<std::string, std::string> now;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(copy))
            if (e.is_regular_file())
                now[e.path().string()] = Slurp(e.path());
        return now;
    };
    const std::string again = "Please answer c (continue), u (update) or f (fresh) [c/u/f] ";

    // "yes" and "c x" are no answers; "CONTINUE" is.
    site.ClearRequests();
    Outcome resumed =
        RunOnTerminal(ConsoleArgs({site.Url()}), m_dir, {"yes", "c x", "CONTINUE", "n"});
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    std::size_t asked = 0;
    for (std::size_t at = resumed.out.find(again); at != std::string::npos;
         at = resumed.out.find(again, at + 1))
        ++asked;
    EXPECT_EQ(asked, 2u) << resumed.out;
    // Continued: the finished copy has nothing left to fetch.
    EXPECT_EQ(site.Count("/"), 0);
    EXPECT_EQ(resumed.out.find("Meet some error"), std::string::npos);

    // Ctrl+D: the run ends at once, stopped, and says nothing was changed.
    before = files();
    site.ClearRequests();
    Outcome dismissed = RunOnTerminal(ConsoleArgs({site.Url()}), m_dir, {"\x04"});
    EXPECT_EQ(dismissed.status, 3) << dismissed.out;
    EXPECT_NE(dismissed.out.find("nothing was changed"), std::string::npos) << dismissed.out;
    EXPECT_EQ(dismissed.out.find("Meet some error"), std::string::npos) << dismissed.out;
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_EQ(files(), before);
}

TEST_F(Console, FailuresGiveTheirExitStatusAndTheMessageOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{}, 1, "Meet some error, sotpped.\nNo address was given.\n"},
        {{""}, 1, "Meet some error, sotpped.\nNo address was given.\n"},
        {{"http://"}, 2, "Meet some error, sotpped.\nThe address http:// "},
        {{"ftp://127.0.0.1/"},
         2,
         "Meet some error, sotpped.\nThe address ftp://127.0.0.1/ is not an http or https "
         "address.\n"},
        {{"--max-count", "many", "http://127.0.0.1/"}, 64, "--max-count takes a whole number"},
        {{"--level", "2", "http://127.0.0.1/"}, 64, "--level takes 0"},
        {{"--no-such-option"}, 64, "unknown option --no-such-option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no address" : c.args[0]);
        Outcome run = RunProgram(c.args, m_dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(m_dir / "127.0.0.1"));
        // Quiet and JSON output end the same way on standard error: the old
        // line, then the reason when the run gives one.
        if (c.status == 64)
            continue;
        for (const char* output : {"--quiet", "--json"}) {
            std::vector<std::string> args{output};
            args.insert(args.end(), c.args.begin(), c.args.end());
            Outcome quiet = RunProgram(args, m_dir);
            EXPECT_EQ(quiet.status, c.status) << output;
            EXPECT_EQ(ErrorEnd(quiet.err), ErrorEnd(run.err)) << output << "\n" << quiet.err;
        }
        EXPECT_NE(ErrorEnd(run.err), "?") << run.err;
    }
    EXPECT_EQ(StoredSettings().count("Settings/history"), 0u);
}

TEST_F(Console, AnUnreadableCookiesFileOrAnUnusableFolderEndsTheRunWithItsReason) {
    std::ofstream(m_dir / "file") << "not a folder";
    struct Case {
        std::vector<std::string> args;
        std::string end;
    } cases[] = {
        {{"--cookies", "missing.txt"}, "Meet some error, sotpped.\nCannot read the cookies file "},
        {{"-P", "file/below"}, "Meet some error, sotpped.\nCannot make the output folder "},
    };
    for (const Case& c : cases) {
        // Hidden by no output mode; nothing listens on port 1, so a run that
        // went on would end in failed fetches instead.
        for (const char* output : {"--quiet", "--json"}) {
            SCOPED_TRACE(c.args[0] + " " + output);
            std::vector<std::string> args{output, "--fresh", "--no-view"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back("http://127.0.0.1:1/");
            Outcome run = RunProgram(args, m_dir);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.end), std::string::npos) << run.err;
        }
    }
}

TEST_F(Console, HelpAndVersion) {
    Outcome version = RunProgram({"--version"}, m_dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pagegatherer " PG_VERSION "\n");
    Outcome help = RunProgram({"--help"}, m_dir);
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--max-count",   "--range-from", "--range-to",       "--no-text",   "--no-image",
          "--others",      "--file-size",  "--diff-root",      "--level",     "--show-link",
          "--show-thread", "--resume",     "--fresh",          "--update",    "--view",
          "--include",     "--exclude",    "--depth",          "--query-cap", "--total-size",
          "--user-agent",  "--cookies",    "-P, --output-dir", "--no-view",   "Exit status",
          "--quiet",       "--json"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A site whose first page links to five pages that never finish: each sends
// a chunk every 50 ms (or, silent, nothing at all) until the test ends.
class StallingSite {
public:
    explicit StallingSite(bool silent) {
        std::string home = "<html><body>";
        for (int i = 1; i <= 5; ++i)
            home += "<a href=\"slow/" + std::to_string(i) + ".htm\">" + std::to_string(i) + "</a>";
        home += "</body></html>";
        m_server.Http().Get("/", [home](const httplib::Request&, httplib::Response& res) {
            res.set_content(home, "text/html");
        });
        m_server.Http().Get(R"(/slow/\d+\.htm)",
                            [this, silent](const httplib::Request&, httplib::Response& res) {
                                if (silent) {
                                    while (!m_released)
                                        std::this_thread::sleep_for(20ms);
                                    return;
                                }
                                res.set_chunked_content_provider(
                                    "text/html", [this](std::size_t, httplib::DataSink& sink) {
                                        if (m_released) {
                                            sink.done();
                                            return true;
                                        }
                                        std::this_thread::sleep_for(50ms);
                                        return sink.write(std::string(1000, 'x').data(), 1000);
                                    });
                            });
        m_server.Start();
    }
    ~StallingSite() {
        m_released = true;
        m_server.Stop();
    }
    std::string Url() const { return m_server.Url("/"); }

private:
    std::atomic<bool> m_released{false};
    TestServer m_server;
};

TEST_F(Console, TheFirstInterruptStopsTheRunAndSavesIt) {
    StallingSite site(false);
    const fs::path copy = Site(site.Url());
    ChildProcess program(ConsoleArgs({"--fresh", "--no-view", site.Url()}), m_dir);
    ASSERT_TRUE(program.WaitForOutput(":slow/"));
    std::this_thread::sleep_for(200ms); // the fetches are reading now
    program.Signal(SIGINT);
    Outcome run = program.Finish();

    EXPECT_EQ(run.status, 3) << run.err; // stopped, to be resumed
    const std::string project = Slurp(copy / "project.cfg");
    // Entry 0 is done; what the stop cut short is there to be fetched again.
    EXPECT_NE(project.find("\n1 \t"), std::string::npos) << project;
    EXPECT_NE(project.find("\n0d1 slow/"), std::string::npos) << project;
}

TEST_F(Console, ASecondSignalEndsTheProgramAtOnce) {
    StallingSite site(true);
    const fs::path copy = Site(site.Url());
    ChildProcess program(ConsoleArgs({"--fresh", "--no-view", site.Url()}), m_dir);
    ASSERT_TRUE(program.WaitForOutput(":slow/"));
    // Two different signals, so that neither swallows the other while
    // pending; the run has no time to wind down between them. Threads may
    // take them in either order: the later one names the exit status.
    program.Signal(SIGINT);
    program.Signal(SIGTERM);
    Outcome run = program.Finish(30s);
    EXPECT_TRUE(run.status == 128 + SIGTERM || run.status == 128 + SIGINT) << run.status;
    // Not saved at the end; a checkpoint from before may be there, and has
    // none of the pages that never came as done.
    const std::string project = Slurp(copy / "project.cfg");
    EXPECT_EQ(project.find("\n1d1 slow/"), std::string::npos) << project;
}

// A saved page besides the home page, a missing one (404), one the server
// fails on (500), and a link whose address is not UTF-8.
const std::string kMixedHome =
    "<html><body><a href=\"a.htm\">a</a> <a href=\"gone.htm\">gone</a> "
    "<a href=\"bad.htm\">bad</a> <a href=\"caf\xe9.htm\">latin-1</a></body></html>";
const std::string kMixedPage = "<html><body>page a</body></html>";
const std::map<std::string, Page> kMixedSite = {{"/", {"text/html", kMixedHome}},
                                                {"/a.htm", {"text/html", kMixedPage}},
                                                {"/bad.htm", {"text/html", "", 500}}};

// The objects of --json output as tests/console/json_lines.py prints them:
// the fetches sorted, then the summary. Empty when the output is not valid.
std::vector<std::string> JsonObjects(const fs::path& dir, const std::string& out) {
    const fs::path raw = dir / "out.jsonl", parsed = dir / "parsed.txt";
    std::ofstream(raw, std::ios::binary) << out;
    const std::string command = "python3 '" + std::string(PG_JSON_LINES) + "' '" + raw.string() +
                                "' > '" + parsed.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<std::string> lines = Lines(Slurp(parsed));
    if (!lines.empty())
        std::sort(lines.begin(), lines.end() - 1);
    return lines;
}

TEST_F(Console, JsonGivesOneObjectPerFetchAndTheSummaryAndNothingElse) {
    MiniSite site(kMixedSite);
    const std::string folder = Site(site.Url()).string();
    Outcome run = RunProgram({"--json", "--fresh", "--no-view", site.Url()}, m_dir);
    EXPECT_EQ(run.status, 4) << run.err; // a failed fetch
    EXPECT_EQ(run.err, "");
    const std::string home = std::to_string(kMixedHome.size());
    const std::string bytes = std::to_string(kMixedHome.size() + kMixedPage.size());
    EXPECT_EQ(
        JsonObjects(m_dir, run.out),
        (std::vector<std::string>{
            "fetch\t0\t" + site.Url("/") + "\tsaved\t200\t" + home + "\t" + folder + "/index.htm\t",
            "fetch\t1\t" + site.Url("/a.htm") + "\tsaved\t200\t" +
                std::to_string(kMixedPage.size()) + "\t" + folder + "/a.htm\t",
            "fetch\t2\t" + site.Url("/gone.htm") + "\tskipped\t404\t0\tnull\t",
            "fetch\t3\t" + site.Url("/bad.htm") + "\tfailed\t500\t0\tnull\tstatus 500",
            // The byte 0xE9 comes back as U+00E9.
            "fetch\t4\t" + site.Url("/caf\xc3\xa9.htm") + "\tskipped\t404\t0\tnull\t",
            "summary\tbytes=" + bytes + "\tcancelled=0\texit_status=4\tfailed=1\tfolder=" + folder +
                "\tqueued=0\tsaved=2\tseconds=number\tskipped=2",
        }))
        << run.out;

    // A run that cannot begin still ends with its summary; the reason is on
    // standard error.
    std::ofstream(fs::path(folder) / "project.cfg") << "#site http://example.org:80/\n1\n1 \n";
    Outcome refused = RunProgram({"--json", "--no-view", site.Url()}, m_dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(JsonObjects(m_dir, refused.out),
              std::vector<std::string>{"summary\tbytes=0\tcancelled=0\texit_status=1\tfailed=0\t"
                                       "folder=null\tqueued=0\tsaved=0\tseconds=number\tskipped=0"})
        << refused.out;
    EXPECT_NE(refused.err.find("holds a copy of another site"), std::string::npos) << refused.err;
}

TEST_F(Console, QuietPrintsTheSummaryAloneAndErrorsOnStandardError) {
    MiniSite site(kMixedSite);
    const fs::path folder = Site(site.Url());
    Outcome run = RunProgram({"--quiet", "--fresh", "--no-view", site.Url()}, m_dir);
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string bytes = std::to_string(kMixedHome.size() + kMixedPage.size());
    EXPECT_TRUE(std::regex_match(
        run.out,
        std::regex("Download finished: 2 saved, 1 failed, 2 skipped, 0 cancelled, " + bytes +
                   " bytes, \\d+ seconds\\. The copy is in " + folder.string() + "\n")))
        << run.out;
    // The log is still written, to the site folder's log file.
    EXPECT_NE(Slurp(folder / "pagegatherer.log").find("-------------3: failed: status 500"),
              std::string::npos);

    // An error line never drives the terminal, whatever bytes it names.
    std::ofstream(folder / "project.cfg") << "#site http://example.org:80/\x1b[2J\n1\n1 \n";
    Outcome refused = RunProgram({"--quiet", "--no-view", site.Url()}, m_dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    const std::string said = "The folder " + folder.string() +
                             " holds a copy of another site (http://example.org:80/?[2J); "
                             "nothing was changed.\nMeet some error, sotpped.\n";
    EXPECT_EQ(refused.err.substr(0, said.size()), said);
    EXPECT_NE(ErrorEnd(refused.err), "?") << refused.err;
    EXPECT_EQ(ErrorEnd(refused.err).find('\x1b'), std::string::npos);
}

} // namespace
} // namespace pg::test
