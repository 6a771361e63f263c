// What a run ends with, as the console tells it: the real program against a
// real server on 127.0.0.1, killed, starved of disk, cut off from its reader,
// stopped, or given a failing page. Each test looks at what a user would:
// the files of the copy, project.cfg, the trash, the output and the exit status.

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pg::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The defaults give a 200 HTML page, so a case sets only the body or the status it changes, as the
// tests do with status 500 for a failing page.
struct Reply {
    int status = 200;
    std::string type = "text/html";
    std::string body;
};

// A site of declared replies, its requests counted; pages other than "/"
// are answered after pauseMs. Replies may change between runs.
class ServedSite {
public:
    // The handler is registered in the constructor body, after every member it uses exists. It
    // matches any path with ".*" and answers an undeclared path with 404 and a short body.
    explicit ServedSite(std::map<std::string, Reply> replies, int pauseMs = 0)
        : m_replies(std::move(replies)), m_pauseMs(pauseMs) {
        m_server.Http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // The reply is copied out under the lock and the pause is taken after it, so
            // concurrent requests sleep side by side instead of one after another. A Set during a
            // pause changes only later requests.
            std::optional<Reply> reply;
            {
                std::lock_guard lock(m_mutex);
                // Every request is counted, 404s included, which is what lets a test see that a
                // refused run asked this server for nothing.
                ++m_requests;
                auto it = m_replies.find(req.path);
                if (it != m_replies.end())
                    reply = it->second;
            }
            if (req.path != "/" && m_pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
            if (!reply) {
                res.status = 404;
                res.set_content("not here", "text/html");
                return;
            }
            res.status = reply->status;
            res.set_content(reply->body, reply->type.c_str());
        });
        m_server.Start();
    }
    // Stopping in the destructor body comes before any member is destroyed, so no handler thread
    // is left reading m_replies or m_mutex after they are gone; m_server, declared last, is also
    // the first member destroyed.
    ~ServedSite() { m_server.Stop(); }

    std::string Url() const { return m_server.Url("/"); }
    int Port() const { return m_server.Port(); }
    void Set(const std::string& path, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(reply);
    }
    // An atomic read without the mutex, so it can miss a request whose handler is starting at that
    // moment.
    int Requests() const { return m_requests; }

private:
    std::map<std::string, Reply> m_replies;
    int m_pauseMs;
    std::mutex m_mutex;
    std::atomic<int> m_requests{0};
    TestServer m_server;
};

// A home page linking to every path given, which are pages with no links.
std::map<std::string, Reply> Pages(const std::vector<std::string>& paths) {
    std::map<std::string, Reply> site;
    std::string home = "<html><body>";
    for (const std::string& path : paths) {
        // Each link drops the leading slash, so "/p/3.htm" becomes the relative href "p/3.htm",
        // resolved against the home page. Each page's title and text repeat its path, and 200 'x'
        // characters pad its body.
        home += "<a href=\"" + path.substr(1) + "\">" + path + "</a>\n";
        site[path] = {200, "text/html",
                      "<html><head><title>" + path + "</title></head><body>" + path + " " +
                          std::string(200, 'x') + "</body></html>"};
    }
    // The home page is set after the loop, so it wins over a "/" in paths, and its links come in
    // the order of paths.
    site["/"] = {200, "text/html", home + "</body></html>"};
    return site;
}

// Gives the paths "/p/0.htm" to "/p/<count-1>.htm", all in one subfolder; Numbered(3) gives 0, 1
// and 2.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("/p/" + std::to_string(i) + ".htm");
    return paths;
}

std::vector<std::string> ConsoleArgs(const std::vector<std::string>& args) {
    // PG_PROGRAM is the program under test. "--console" and "--no-view" come before the test's own
    // arguments, the same pair for every run here.
    std::vector<std::string> all{PG_PROGRAM, "--console", "--no-view"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// rfind with position 0 looks only at the start of the line, so this is a prefix test on each
// line.
bool HasLineStarting(const std::string& text, const std::string& start) {
    for (const std::string& line : Lines(text))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// Returns the first matching line, or an empty string when none matches. Callers then search that
// empty string and get npos, so a missing line fails their check instead of crashing.
std::string LineStarting(const std::string& text, const std::string& start) {
    for (const std::string& line : Lines(text))
        if (line.rfind(start, 0) == 0)
            return line;
    return "";
}

// project.cfg's address lines: status digit (and letters), address.
std::vector<std::pair<std::string, std::string>> Entries(const fs::path& project) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> lines = Lines(Slurp(project));
    std::size_t at = !lines.empty() && lines[0].rfind("#site ", 0) == 0 ? 2 : 1;
    for (; at < lines.size(); ++at) {
        // Splits at the first space: "1d1 a.htm" gives ("1d1", "a.htm") plus whatever follows on
        // the line, and a line without a space is all status.
        const std::size_t space = lines[at].find(' ');
        if (space == std::string::npos)
            entries.emplace_back(lines[at], "");
        else
            entries.emplace_back(lines[at].substr(0, space), lines[at].substr(space + 1));
    }
    return entries;
}

std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& end) {
    std::vector<fs::path> found;
    std::error_code ec;
    // The error_code forms make a missing folder give an empty list instead of throwing, and the
    // walk ends at the first error.
    for (fs::recursive_directory_iterator it(folder, ec), last; !ec && it != last;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= end.size() &&
            name.compare(name.size() - end.size(), end.size(), end) == 0)
            found.push_back(it->path());
    }
    return found;
}

// Group 1 is finished or stopped; 2 to 5 are saved, failed, skipped and cancelled. Group 6 is the
// optional addresses-left part, with its number in 7, and 8 is the copy's folder. regex_match must
// cover the whole line.
const std::regex kSummary(
    R"(Download (finished|stopped): (\d+) saved, (\d+) failed, (\d+) skipped, (\d+) cancelled, )"
    R"(\d+ bytes, [\d.]+ seconds(, (\d+) addresses left)?\. The copy is in (.+))");

class Outcomes : public ::testing::Test {
protected:
    void SetUp() override {
        // Work is the child's working directory, where the program makes one folder per site.
        fs::create_directories(m_dir / "work");
        // The trash of this test alone, to see that nothing went there.
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    }
    fs::path Work() const { return m_dir / "work"; }
    fs::path Site(int port) const { return Work() / ("127.0.0.1_" + std::to_string(port)); }
    // Lists Trash/files and Trash/info under the test's own data folder; a trash that was never
    // made reads as empty.
    std::vector<fs::path> Trashed() const {
        std::vector<fs::path> all;
        std::error_code ec;
        for (const char* sub : {"files", "info"})
            for (fs::directory_iterator it(m_dir / "data" / "Trash" / sub, ec), last;
                 !ec && it != last; it.increment(ec))
                all.push_back(it->path());
        return all;
    }
    // A run with no signal: the child runs in Work() until it exits by itself, and Finish gives
    // its status and output.
    Outcome Run(const std::vector<std::string>& args, ChildSetup setup = {}) {
        ChildProcess program(ConsoleArgs(args), Work(), setup);
        return program.Finish();
    }

    // m_temp is declared before m_dir, so it exists when m_dir is initialised from its path.
    TempDir m_temp{"pg-outcome"};
    const fs::path m_dir = m_temp.Path();
};

TEST_F(Outcomes, KilledRunsResumeToACompleteCopy) {
    // Slow enough that every kill below falls inside a run.
    const std::vector<std::string> paths = Numbered(800);
    const std::map<std::string, Reply> replies = Pages(paths);
    ServedSite site(replies, 20);

    struct Kill {
        std::vector<std::string> args;
        std::chrono::milliseconds after;
    };
    // The first run starts fresh, and the next two each resume what the run before them left; each
    // waits its delay before the kill.
    const Kill kills[] = {{{"--fresh"}, 300ms}, {{"--resume"}, 1000ms}, {{"--resume"}, 2500ms}};
    for (const Kill& k : kills) {
        std::vector<std::string> args = k.args;
        args.push_back(site.Url());
        ChildProcess program(ConsoleArgs(args), Work());
        program.ReadFor(k.after);
        program.Signal(SIGKILL);
        Outcome killed = program.Finish();
        // Only the first run is required to have died by the signal, with status 128 plus the
        // signal number; the status of the later two is not checked.
        if (&k == &kills[0]) {
            ASSERT_EQ(killed.status, 128 + SIGKILL) << "the first run ended by itself";
        }
    }
    // The last resume runs to its end unharmed and must finish the copy with status 0.
    Outcome last = Run({"--resume", site.Url()});
    EXPECT_EQ(last.status, 0) << last.err;
    SCOPED_TRACE(std::to_string(site.Requests()) + " requests served");

    const fs::path copy = Site(site.Port());
    EXPECT_TRUE(fs::is_regular_file(copy / "index.htm"));
    int missing = 0;
    // The && increments missing only for a differing page, and the test reports at most the first
    // five. With seven differing pages, five failures are added and the count check below shows 7.
    for (const std::string& path : paths)
        if (Slurp(copy / path.substr(1)) != replies.at(path).body && ++missing <= 5)
            ADD_FAILURE() << path << " is missing or differs from what was served";
    EXPECT_EQ(missing, 0);
    const auto entries = Entries(copy / "project.cfg");
    // One entry per page plus one for the home page, 801 here.
    EXPECT_EQ(entries.size(), paths.size() + 1);
    for (const auto& [status, address] : entries)
        EXPECT_EQ(status.substr(0, 1), "1") << address;
    // No .pgpart piece of an unfinished file is left anywhere in the copy.
    EXPECT_EQ(FilesEndingIn(copy, ".pgpart"), std::vector<fs::path>{});
    EXPECT_EQ(Trashed(), std::vector<fs::path>{});
}

TEST_F(Outcomes, AnUpdateCutShortGoesOnAndCountsNothingNew) {
    // An update killed twice, then one that meets the file size limit, then
    // one that ends: nothing of the copy is fetched as new, no piece of a
    // file is left, and the copy is whole. The last page changed, and grew
    // past what the disk takes; the killed updates, slow enough, never
    // reach it.
    const std::vector<std::string> paths = Numbered(600);
    std::map<std::string, Reply> replies = Pages(paths);
    ServedSite site(replies, 20);
    // The full copy comes first, and the updates after it compare against it.
    Outcome copied = Run({"--fresh", site.Url()});
    ASSERT_EQ(copied.status, 0) << copied.err;
    // About 2 MB, above the 1 MiB file size limit set further down, so only the limited update
    // fails on this page.
    replies["/p/599.htm"].body = "<html><body>" + std::string(2000000, 'g') + "</body></html>";
    site.Set("/p/599.htm", replies["/p/599.htm"]);
    // Two updates are killed at 600 ms and 1.2 s, and each must still be running when the signal
    // comes.
    for (std::chrono::milliseconds after : {600ms, 1200ms}) {
        ChildProcess program(ConsoleArgs({"--update", site.Url()}), Work());
        program.ReadFor(after);
        program.Signal(SIGKILL);
        EXPECT_EQ(program.Finish().status, 128 + SIGKILL) << "the update ended by itself";
    }
    ChildSetup limited;
    // 1024 * 1024 bytes is big enough for every other page and too small for the grown last page.
    limited.fileSizeLimit = 1024 * 1024;
    Outcome cut = Run({"--update", site.Url()}, limited);
    // A failed write ends the run with status 1, and its "Cannot write " line on stderr names the
    // page that did not fit.
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_NE(LineStarting(cut.err, "Cannot write ").find("599.htm"), std::string::npos) << cut.err;

    Outcome last = Run({"--update", site.Url()});
    EXPECT_EQ(last.status, 0) << last.err;
    const std::string summary = LineStarting(last.out, "Download finished: ");
    // One page changed since the copy, so exactly one is updated and none is counted new, however
    // much the killed and cut runs had done.
    EXPECT_NE(summary.find(" unchanged, 1 updated, 0 new, 0 gone, 0 repaired."), std::string::npos)
        << last.out;
    const fs::path copy = Site(site.Port());
    int differ = 0;
    // The same count-and-report-five check as for the killed runs, made against the replies with
    // the changed last page.
    for (const std::string& path : paths)
        if (Slurp(copy / path.substr(1)) != replies.at(path).body && ++differ <= 5)
            ADD_FAILURE() << path << " is missing or differs from what was served";
    EXPECT_EQ(differ, 0);
    for (const auto& [status, address] : Entries(copy / "project.cfg"))
        EXPECT_EQ(status.substr(0, 1), "1") << address;
    EXPECT_EQ(FilesEndingIn(copy, ".pgpart"), std::vector<fs::path>{});
}

TEST_F(Outcomes, AWriteThatFailsStopsTheRunAndKeepsTheProjectFile) {
    struct Case {
        const char* name;
        bool readOnlyFolder;
        rlim_t fileSizeLimit;
    };
    // The file size case fails because b.htm grows past 64 KiB; the read-only case fails on
    // writing into the site folder.
    const Case cases[] = {
        {"file size limit", false, 64 * 1024},
        {"read-only site folder", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, Reply> replies = Pages({"/a.htm", "/b.htm"});
        // A 500 on b.htm makes the first run end with status 4 and leaves b.htm to be fetched
        // again.
        replies["/b.htm"].status = 500;
        ServedSite site(replies);
        const fs::path copy = Site(site.Port());

        // A previous run that left b.htm to be fetched again.
        Outcome first = Run({"--fresh", site.Url()});
        EXPECT_EQ(first.status, 4) << first.err;
        ASSERT_TRUE(fs::is_regular_file(copy / "project.cfg"));
        // The project file as that run left it; the failing run must not change a byte of it.
        const std::string before = Slurp(copy / "project.cfg");
        // Over 200000 bytes, past the 64 KiB limit of the first case.
        site.Set("/b.htm",
                 {200, "text/html", "<html><body>" + std::string(200000, 'b') + "</body></html>"});

        ChildSetup setup;
        setup.fileSizeLimit = c.fileSizeLimit;
        if (c.readOnlyFolder) {
            // Mode 0555 takes write permission from everyone, the owner included.
            fs::permissions(copy, fs::perms(0555));
            // Root may write despite the mode, so the probe writes a file there under the same
            // setup the program will get.
            if (geteuid() == 0) {
                setup.withoutOverride = true;
                Outcome probe = [&] {
                    ChildProcess touch({"/bin/sh", "-c", "echo x > probe"}, copy, setup);
                    return touch.Finish();
                }();
                // A probe ending with status 0 or 125 makes the test skip, after write permission
                // is given back.
                if (probe.status == 0 || probe.status == 125) {
                    fs::permissions(copy, fs::perms(0755));
                    GTEST_SKIP() << "root here writes into read-only folders anyway";
                }
            }
        }
        Outcome run = Run({"--resume", site.Url()}, setup);
        // Permission is given back right after the run, before any check, so the rest of the test
        // and the removal of the temporary folder work on a writable folder.
        fs::permissions(copy, fs::perms(0755));

        EXPECT_EQ(run.status, 1);
        // The error text goes to stderr, and the "Cannot write " line goes to both streams.
        EXPECT_NE(run.err.find("Meet some error, sotpped.\n"), std::string::npos) << run.err;
        EXPECT_TRUE(HasLineStarting(run.err, "Cannot write ")) << run.err;
        EXPECT_TRUE(HasLineStarting(run.out, "Cannot write ")) << run.out;
        // Only the size limit case checks that the failing write names b.htm.
        if (c.fileSizeLimit) {
            EXPECT_NE(LineStarting(run.err, "Cannot write ").find("b.htm"), std::string::npos)
                << run.err;
        }
        EXPECT_EQ(Slurp(copy / "project.cfg"), before);
        // The page that failed to be written is not there under its own name, and the next line
        // checks that no piece of it is left either.
        EXPECT_FALSE(fs::exists(copy / "b.htm"));
        EXPECT_EQ(FilesEndingIn(copy, ".pgpart"), std::vector<fs::path>{});
        EXPECT_EQ(Trashed(), std::vector<fs::path>{});
    }
}

TEST_F(Outcomes, AReaderThatGoesAwayDoesNotEndTheRun) {
    const std::vector<std::string> paths = Numbered(20);
    // 20 pages at 30 ms each, so the run is still going when its output is closed.
    ServedSite site(Pages(paths), 30);
    ChildProcess program(ConsoleArgs({"--fresh", site.Url()}), Work());
    // Waits for the first full line, so the reader leaves only after the program has started
    // writing.
    ASSERT_TRUE(program.WaitForOutput("\n"));
    // Closing the test's end leaves the program writing to nobody; the run must still go on and
    // end with status 0.
    program.CloseOutput();
    Outcome run = program.Finish();

    EXPECT_EQ(run.status, 0) << run.err;
    const auto entries = Entries(Site(site.Port()) / "project.cfg");
    EXPECT_EQ(entries.size(), paths.size() + 1);
    for (const auto& [status, address] : entries)
        EXPECT_EQ(status.substr(0, 1), "1") << address;
    // The last page being saved shows the run got past the point where its reader left.
    EXPECT_TRUE(fs::is_regular_file(Site(site.Port()) / "p" / "19.htm"));
}

TEST_F(Outcomes, EachPortOfAHostHasItsOwnFolder) {
    // Two servers on the same host with different ports.
    ServedSite one(Pages({"/one.htm"}));
    ServedSite two(Pages({"/two.htm"}));
    for (ServedSite* site : {&one, &two}) {
        Outcome run = Run({"--fresh", site->Url()});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(fs::is_regular_file(Site(one.Port()) / "one.htm"));
    EXPECT_TRUE(fs::is_regular_file(Site(two.Port()) / "two.htm"));
    EXPECT_FALSE(fs::exists(Site(two.Port()) / "one.htm"));
    // Neither copy went into a folder named by the host alone.
    EXPECT_FALSE(fs::exists(Work() / "127.0.0.1"));

    // The first site's project file in the second site's folder: resuming
    // it there would mix two sites in one copy.
    fs::copy_file(Site(one.Port()) / "project.cfg", Site(two.Port()) / "project.cfg",
                  fs::copy_options::overwrite_existing);
    // Requests so far, to show that the refused resume asks the second server for nothing.
    const int served = two.Requests();
    Outcome run = Run({"--resume", two.Url()});
    // Status 1 comes without a single request being made.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE((run.out + run.err).find("holds a copy of another site"), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(two.Requests(), served);
    EXPECT_TRUE(fs::is_regular_file(Site(two.Port()) / "two.htm"));
    // The foreign project file stays as it was copied in, and nothing is trashed.
    EXPECT_EQ(Slurp(Site(two.Port()) / "project.cfg"), Slurp(Site(one.Port()) / "project.cfg"));
    EXPECT_EQ(Trashed(), std::vector<fs::path>{});
}

TEST_F(Outcomes, TheExitStatusAndTheSummarySayHowTheRunEnded) {
    struct Case {
        const char* name;
        std::map<std::string, Reply> replies;
        int pauseMs;
        std::string address; // "" for the site's own
        rlim_t fileSizeLimit;
        bool terminate; // SIGTERM once the pages are being fetched
        int status;
        std::string summary; // "finished", "stopped" or "" for no run at all
        // The expected saved, failed and skipped counts; -1 leaves that count unchecked.
        int saved, failed, skipped;
    };
    // The extra link names a page the server answers with 404, which is counted as skipped: home,
    // a and b are saved, and gone is skipped.
    auto withMissing = Pages({"/a.htm", "/b.htm"});
    withMissing["/"].body += "<a href=\"gone.htm\">gone</a>";
    auto withBig = Pages({"/a.htm", "/big.htm"});
    // 200000 bytes against the 64 KiB limit below, so saving big.htm fails.
    withBig["/big.htm"].body = std::string(200000, 'b');
    auto withError = Pages({"/a.htm", "/b.htm"});
    withError["/b.htm"].status = 500;
    // The expected statuses are 0 when all are saved or skipped, 1 when a write failed, 2 when the
    // address is refused, 3 when stopped by SIGTERM and 4 when a fetch failed.
    const Case cases[] = {
        {"all saved or skipped", withMissing, 0, "", 0, false, 0, "finished", 3, 0, 1},
        {"a write failed", withBig, 0, "", 64 * 1024, false, 1, "stopped", -1, -1, -1},
        {"address refused", withMissing, 0, "ftp://x", 0, false, 2, "", -1, -1, -1},
        {"stopped", Pages(Numbered(10)), 500, "", 0, true, 3, "stopped", -1, 0, 0},
        {"a fetch failed", withError, 0, "", 0, false, 4, "finished", 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServedSite site(c.replies, c.pauseMs);
        ChildSetup setup;
        setup.fileSizeLimit = c.fileSizeLimit;
        ChildProcess program(ConsoleArgs({"--fresh", c.address.empty() ? site.Url() : c.address}),
                             Work(), setup);
        if (c.terminate) {
            // ":p/" first shows in the opening line of a fetch under p/, so the signal lands while
            // pages are being fetched, with 500 ms per page keeping most of them ahead.
            EXPECT_TRUE(program.WaitForOutput(":p/"));
            program.Signal(SIGTERM);
        }
        Outcome run = program.Finish();

        EXPECT_EQ(run.status, c.status) << run.err;
        // The error line appears for statuses 1 and 2 and for no other status.
        EXPECT_EQ(run.err.find("Meet some error, sotpped.") != std::string::npos,
                  c.status == 1 || c.status == 2)
            << run.err;
        std::smatch m;
        const std::string line = LineStarting(run.out, "Download ");
        // A refused address gives no "Download " line at all.
        if (c.summary.empty()) {
            EXPECT_EQ(line, "");
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, kSummary)) << run.out;
        EXPECT_EQ(m[1], c.summary);
        for (auto [group, expected] :
             {std::pair{2, c.saved}, std::pair{3, c.failed}, std::pair{4, c.skipped}})
            if (expected >= 0) {
                EXPECT_EQ(std::stoi(m[group]), expected) << line;
            }
        // No case cancels a row, so the cancelled count is 0.
        EXPECT_EQ(m[5], "0") << line;
        // Only a stopped run says how many addresses are left.
        EXPECT_EQ(m[6].matched, c.summary == "stopped") << line;
        if (c.terminate) {
            EXPECT_GT(std::stoi(m[7]), 0) << line;
        }
        std::error_code ec;
        // equivalent compares the folders on disk, so a differently spelled path in the summary
        // still matches; with ec, a missing path gives false instead of throwing.
        EXPECT_TRUE(fs::equivalent(fs::path(m[8].str()), Site(site.Port()), ec)) << line;

        // Only the withError case serves b.htm with status 500.
        if (c.replies.count("/b.htm") && c.replies.at("/b.htm").status == 500) {
            // The failure has its line, and nothing of the error page is kept.
            const std::regex opening(R"(-------------(\d+):b\.htm\.\.\.)");
            std::smatch number;
            ASSERT_TRUE(std::regex_search(run.out, number, opening)) << run.out;
            EXPECT_TRUE(HasLineStarting(run.out,
                                        "-------------" + number[1].str() + ": failed: status 500"))
                << run.out;
            EXPECT_FALSE(fs::exists(Site(site.Port()) / "b.htm"));
        }
    }
}

} // namespace
} // namespace pg::test
