// What a run ends with, as the console tells it: the real program against a
// real server on 127.0.0.1, killed, starved of disk, cut off from its reader,
// stopped, or given a failing page. Each test looks at what a user would:
// the files of the copy, project.cfg, the trash, the output and the exit status.

#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pg::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Reply {
    int status = 200;
    std::string type = "text/html";
    std::string body;
};

// A site of declared replies, its requests counted; pages other than "/"
// are answered after pauseMs. Replies may change between runs.
class ServedSite {
public:
    explicit ServedSite(std::map<std::string, Reply> replies, int pauseMs = 0)
        : m_replies(std::move(replies)), m_pauseMs(pauseMs) {
        m_server.Http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::optional<Reply> reply;
            {
                std::lock_guard lock(m_mutex);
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
    ~ServedSite() { m_server.Stop(); }

    std::string Url() const { return m_server.Url("/"); }
    int Port() const { return m_server.Port(); }
    void Set(const std::string& path, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(reply);
    }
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
        home += "<a href=\"" + path.substr(1) + "\">" + path + "</a>\n";
        site[path] = {200, "text/html",
                      "<html><head><title>" + path + "</title></head><body>" + path + " " +
                          std::string(200, 'x') + "</body></html>"};
    }
    site["/"] = {200, "text/html", home + "</body></html>"};
    return site;
}

std::vector<std::string> Numbered(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("/p/" + std::to_string(i) + ".htm");
    return paths;
}

// What the child does to itself between fork and exec.
struct ChildSetup {
    rlim_t fileSizeLimit = 0; // bytes; 0 for none
    // Root writes into read-only folders; without these capabilities, even
    // after exec, it meets the permission bits like anyone else.
    bool withoutOverride = false;
};

struct Outcome {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// A program, running, with its standard output and error on pipes and
// /dev/null as its standard input. Signals have their default dispositions
// in it, SIGPIPE and SIGXFSZ included: whatever it ignores, it ignores itself.
class Program {
public:
    Program(std::vector<std::string> argv, const fs::path& cwd, ChildSetup setup = {}) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        const std::string dir = cwd.string();
        m_pid = fork();
        if (m_pid == 0) {
            std::signal(SIGPIPE, SIG_DFL);
            std::signal(SIGXFSZ, SIG_DFL);
            if (setup.fileSizeLimit) {
                rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(125);
            }
            if (setup.withoutOverride)
                for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                        _exit(125);
            int in = open("/dev/null", O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
                chdir(dir.c_str()) != 0)
                _exit(126);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~Program() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        CloseOutput();
        if (m_err >= 0)
            close(m_err);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads until the output holds text; false when it ended or time ran out.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_result.out.find(text) == std::string::npos)
            if (std::chrono::steady_clock::now() >= end || !ReadSome(100ms))
                return m_result.out.find(text) != std::string::npos;
        return true;
    }
    // Reads both outputs for the time given, or until they end.
    void ReadFor(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end && ReadSome(10ms)) {
        }
    }
    // The reader of standard output goes away, as `| head -1` does.
    void CloseOutput() {
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
    }
    void Signal(int sig) { kill(m_pid, sig); }

    // Reads the outputs to their end and waits for the program; a program
    // still running after limit is killed and counts as killed.
    Outcome Finish(std::chrono::milliseconds limit = 120s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (ReadSome(100ms))
            if (std::chrono::steady_clock::now() >= end) {
                kill(m_pid, SIGKILL);
                break;
            }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_result;
    }

private:
    // False once both pipes have ended (or been closed here).
    bool ReadSome(std::chrono::milliseconds wait) {
        if (m_out < 0 && m_err < 0)
            return false;
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(wait.count())) <= 0)
            return true;
        std::string* sinks[2] = {&m_result.out, &m_result.err};
        int* ends[2] = {&m_out, &m_err};
        for (int i = 0; i < 2; ++i) {
            if (*ends[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            ssize_t n = read(*ends[i], buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(*ends[i]);
                *ends[i] = -1;
            }
        }
        return m_out >= 0 || m_err >= 0;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    Outcome m_result;
};

std::vector<std::string> ConsoleArgs(const std::vector<std::string>& args) {
    std::vector<std::string> all{PG_PROGRAM, "--console", "--no-view"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasLineStarting(const std::string& text, const std::string& start) {
    for (const std::string& line : Lines(text))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

std::string LineStarting(const std::string& text, const std::string& start) {
    for (const std::string& line : Lines(text))
        if (line.rfind(start, 0) == 0)
            return line;
    return "";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// project.cfg's address lines: status digit (and letters), address.
std::vector<std::pair<std::string, std::string>> Entries(const fs::path& project) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> lines = Lines(ReadFile(project));
    std::size_t at = !lines.empty() && lines[0].rfind("#site ", 0) == 0 ? 2 : 1;
    for (; at < lines.size(); ++at) {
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
    for (fs::recursive_directory_iterator it(folder, ec), last; !ec && it != last;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= end.size() &&
            name.compare(name.size() - end.size(), end.size(), end) == 0)
            found.push_back(it->path());
    }
    return found;
}

const std::regex kSummary(
    R"(Download (finished|stopped): (\d+) saved, (\d+) failed, (\d+) skipped, (\d+) cancelled, )"
    R"(\d+ bytes, [\d.]+ seconds(, (\d+) addresses left)?\. The copy is in (.+))");

class Outcomes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "pg-outcome-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
        fs::create_directories(m_dir / "work");
        // The trash of this test alone, to see that nothing went there.
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(m_dir, ec), last; !ec && it != last;
             it.increment(ec))
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }

    fs::path Work() const { return m_dir / "work"; }
    fs::path Site(int port) const { return Work() / ("127.0.0.1_" + std::to_string(port)); }
    std::vector<fs::path> Trashed() const {
        std::vector<fs::path> all;
        std::error_code ec;
        for (const char* sub : {"files", "info"})
            for (fs::directory_iterator it(m_dir / "data" / "Trash" / sub, ec), last;
                 !ec && it != last; it.increment(ec))
                all.push_back(it->path());
        return all;
    }
    Outcome Run(const std::vector<std::string>& args, ChildSetup setup = {}) {
        Program program(ConsoleArgs(args), Work(), setup);
        return program.Finish();
    }

    fs::path m_dir;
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
    const Kill kills[] = {{{"--fresh"}, 300ms}, {{"--resume"}, 1000ms}, {{"--resume"}, 2500ms}};
    for (const Kill& k : kills) {
        std::vector<std::string> args = k.args;
        args.push_back(site.Url());
        Program program(ConsoleArgs(args), Work());
        program.ReadFor(k.after);
        program.Signal(SIGKILL);
        Outcome killed = program.Finish();
        if (&k == &kills[0]) {
            ASSERT_EQ(killed.status, 128 + SIGKILL) << "the first run ended by itself";
        }
    }
    Outcome last = Run({"--resume", site.Url()});
    EXPECT_EQ(last.status, 0) << last.err;
    SCOPED_TRACE(std::to_string(site.Requests()) + " requests served");

    const fs::path copy = Site(site.Port());
    EXPECT_TRUE(fs::is_regular_file(copy / "index.htm"));
    int missing = 0;
    for (const std::string& path : paths)
        if (ReadFile(copy / path.substr(1)) != replies.at(path).body && ++missing <= 5)
            ADD_FAILURE() << path << " is missing or differs from what was served";
    EXPECT_EQ(missing, 0);
    const auto entries = Entries(copy / "project.cfg");
    EXPECT_EQ(entries.size(), paths.size() + 1);
    for (const auto& [status, address] : entries)
        EXPECT_EQ(status.substr(0, 1), "1") << address;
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
    Outcome copied = Run({"--fresh", site.Url()});
    ASSERT_EQ(copied.status, 0) << copied.err;
    replies["/p/599.htm"].body = "<html><body>" + std::string(2000000, 'g') + "</body></html>";
    site.Set("/p/599.htm", replies["/p/599.htm"]);
    for (std::chrono::milliseconds after : {600ms, 1200ms}) {
        Program program(ConsoleArgs({"--update", site.Url()}), Work());
        program.ReadFor(after);
        program.Signal(SIGKILL);
        EXPECT_EQ(program.Finish().status, 128 + SIGKILL) << "the update ended by itself";
    }
    ChildSetup limited;
    limited.fileSizeLimit = 1024 * 1024;
    Outcome cut = Run({"--update", site.Url()}, limited);
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_NE(LineStarting(cut.err, "Cannot write ").find("599.htm"), std::string::npos) << cut.err;

    Outcome last = Run({"--update", site.Url()});
    EXPECT_EQ(last.status, 0) << last.err;
    const std::string summary = LineStarting(last.out, "Download finished: ");
    EXPECT_NE(summary.find(" unchanged, 1 updated, 0 new, 0 gone, 0 repaired."), std::string::npos)
        << last.out;
    const fs::path copy = Site(site.Port());
    int differ = 0;
    for (const std::string& path : paths)
        if (ReadFile(copy / path.substr(1)) != replies.at(path).body && ++differ <= 5)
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
    const Case cases[] = {
        {"file size limit", false, 64 * 1024},
        {"read-only site folder", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, Reply> replies = Pages({"/a.htm", "/b.htm"});
        replies["/b.htm"].status = 500;
        ServedSite site(replies);
        const fs::path copy = Site(site.Port());

        // A previous run that left b.htm to be fetched again.
        Outcome first = Run({"--fresh", site.Url()});
        EXPECT_EQ(first.status, 4) << first.err;
        ASSERT_TRUE(fs::is_regular_file(copy / "project.cfg"));
        const std::string before = ReadFile(copy / "project.cfg");
        site.Set("/b.htm",
                 {200, "text/html", "<html><body>" + std::string(200000, 'b') + "</body></html>"});

        ChildSetup setup;
        setup.fileSizeLimit = c.fileSizeLimit;
        if (c.readOnlyFolder) {
            fs::permissions(copy, fs::perms(0555));
            if (geteuid() == 0) {
                setup.withoutOverride = true;
                Outcome probe = [&] {
                    Program touch({"/bin/sh", "-c", "echo x > probe"}, copy, setup);
                    return touch.Finish();
                }();
                if (probe.status == 0 || probe.status == 125) {
                    fs::permissions(copy, fs::perms(0755));
                    GTEST_SKIP() << "root here writes into read-only folders anyway";
                }
            }
        }
        Outcome run = Run({"--resume", site.Url()}, setup);
        fs::permissions(copy, fs::perms(0755));

        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Meet some error, sotpped.\n"), std::string::npos) << run.err;
        EXPECT_TRUE(HasLineStarting(run.err, "Cannot write ")) << run.err;
        EXPECT_TRUE(HasLineStarting(run.out, "Cannot write ")) << run.out;
        if (c.fileSizeLimit) {
            EXPECT_NE(LineStarting(run.err, "Cannot write ").find("b.htm"), std::string::npos)
                << run.err;
        }
        EXPECT_EQ(ReadFile(copy / "project.cfg"), before);
        EXPECT_FALSE(fs::exists(copy / "b.htm"));
        EXPECT_EQ(FilesEndingIn(copy, ".pgpart"), std::vector<fs::path>{});
        EXPECT_EQ(Trashed(), std::vector<fs::path>{});
    }
}

TEST_F(Outcomes, AReaderThatGoesAwayDoesNotEndTheRun) {
    const std::vector<std::string> paths = Numbered(20);
    ServedSite site(Pages(paths), 30);
    Program program(ConsoleArgs({"--fresh", site.Url()}), Work());
    ASSERT_TRUE(program.WaitForOutput("\n"));
    program.CloseOutput();
    Outcome run = program.Finish();

    EXPECT_EQ(run.status, 0) << run.err;
    const auto entries = Entries(Site(site.Port()) / "project.cfg");
    EXPECT_EQ(entries.size(), paths.size() + 1);
    for (const auto& [status, address] : entries)
        EXPECT_EQ(status.substr(0, 1), "1") << address;
    EXPECT_TRUE(fs::is_regular_file(Site(site.Port()) / "p" / "19.htm"));
}

TEST_F(Outcomes, EachPortOfAHostHasItsOwnFolder) {
    ServedSite one(Pages({"/one.htm"}));
    ServedSite two(Pages({"/two.htm"}));
    for (ServedSite* site : {&one, &two}) {
        Outcome run = Run({"--fresh", site->Url()});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(fs::is_regular_file(Site(one.Port()) / "one.htm"));
    EXPECT_TRUE(fs::is_regular_file(Site(two.Port()) / "two.htm"));
    EXPECT_FALSE(fs::exists(Site(two.Port()) / "one.htm"));
    EXPECT_FALSE(fs::exists(Work() / "127.0.0.1"));

    // The first site's project file in the second site's folder: resuming
    // it there would mix two sites in one copy.
    fs::copy_file(Site(one.Port()) / "project.cfg", Site(two.Port()) / "project.cfg",
                  fs::copy_options::overwrite_existing);
    const int served = two.Requests();
    Outcome run = Run({"--resume", two.Url()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE((run.out + run.err).find("holds a copy of another site"), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(two.Requests(), served);
    EXPECT_TRUE(fs::is_regular_file(Site(two.Port()) / "two.htm"));
    EXPECT_EQ(ReadFile(Site(two.Port()) / "project.cfg"),
              ReadFile(Site(one.Port()) / "project.cfg"));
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
        int saved, failed, skipped;
    };
    auto withMissing = Pages({"/a.htm", "/b.htm"});
    withMissing["/"].body += "<a href=\"gone.htm\">gone</a>";
    auto withBig = Pages({"/a.htm", "/big.htm"});
    withBig["/big.htm"].body = std::string(200000, 'b');
    auto withError = Pages({"/a.htm", "/b.htm"});
    withError["/b.htm"].status = 500;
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
        Program program(ConsoleArgs({"--fresh", c.address.empty() ? site.Url() : c.address}),
                        Work(), setup);
        if (c.terminate) {
            EXPECT_TRUE(program.WaitForOutput(":p/"));
            program.Signal(SIGTERM);
        }
        Outcome run = program.Finish();

        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.find("Meet some error, sotpped.") != std::string::npos,
                  c.status == 1 || c.status == 2)
            << run.err;
        std::smatch m;
        const std::string line = LineStarting(run.out, "Download ");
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
        EXPECT_EQ(m[5], "0") << line;
        EXPECT_EQ(m[6].matched, c.summary == "stopped") << line;
        if (c.terminate) {
            EXPECT_GT(std::stoi(m[7]), 0) << line;
        }
        std::error_code ec;
        EXPECT_TRUE(fs::equivalent(fs::path(m[8].str()), Site(site.Port()), ec)) << line;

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
