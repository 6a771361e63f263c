// What a run may do to a copy and what it says: one run per copy, what a
// killed run left is cleared, nothing is written through a planted link, a
// project.cfg that is no resume file is refused, a user agent with a control
// byte sends nothing, a failed start page is named, and every refusal says
// why.

#include "display/ProgressSurface.h"
#include "job/DownloadJob.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pg {
namespace {

namespace fs = std::filesystem;
using test::MiniSite;

using test::Slurp;
using test::Spit;

// Every entry below folder, links not followed: a regular file's content
// (its size alone when large), a link's target, the kind of anything else.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    // Keys are paths relative to folder, so a snapshot taken before a run compares directly with
    // one taken after it.
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code overloads end the walk quietly instead of throwing, so a folder that does not
    // exist gives an empty map. Without follow_directory_symlink, a linked folder is listed as one
    // link entry and is not entered.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(folder).string();
        // symlink_status describes the link itself, so a link planted in place of a file shows as
        // "link to ..." and never as its target's content.
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st))
            out[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st) && fs::file_size(it->path()) <= (1u << 20))
            out[name] = Slurp(it->path());
        else if (fs::is_regular_file(st))
            out[name] = "file of " + std::to_string(fs::file_size(it->path())) + " bytes";
        else
            out[name] = "kind " + std::to_string(static_cast<int>(st.type()));
    }
    return out;
}

// Each test gets its own working directory, recording surface and job, with the default settings
// stored before any run.
class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        test::StoreDefaultSettings();
        // Every question and error the job reports goes to surface unless a test sets another
        // observer.
        job.SetObserver(&surface);
    }
    // Arm comes before every Run, so a test may run the same job several times in a row.
    int Run(const std::string& url) {
        job.Arm();
        return job.Run(url.c_str());
    }
    fs::path Folder(int port) const { return cwd.Path() / ("127.0.0.1_" + std::to_string(port)); }
    // Matches a whole recorded line, so the text must include the full stop and the trailing
    // "\r\n".
    bool HasLine(const std::string& text) const {
        for (const std::string& e : surface.Errors())
            if (e == text)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so job goes first and never outlives the surface it
    // reports to or the working directory.
    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
};

// The root links one page beside it and one in a subfolder, so a whole copy holds a subfolder as
// well as files.
const std::map<std::string, test::Page> kSite = {
    {"/", {"text/html", "<a href=\"a.htm\">a</a> <a href=\"sub/b.htm\">b</a>"}},
    {"/a.htm", {"text/html", "<p>a</p>"}},
    {"/sub/b.htm", {"text/html", "<p>b</p>"}},
};

// The lock held as another run holds it: its own open file, its process id.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file, const std::string& pid) {
        // O_CLOEXEC keeps the descriptor, and with it the lock, out of any child process started
        // while it is open.
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // If writing the process id or taking the exclusive flock fails, the descriptor is closed
        // so Held() reports false.
        if (m_fd >= 0 && (::write(m_fd, pid.data(), pid.size()) < 0 || ::flock(m_fd, LOCK_EX) != 0))
            Release();
    }
    ~HeldLock() { Release(); }
    bool Held() const { return m_fd >= 0; }
    // Closing the descriptor drops the flock, but the file and the id in it stay on disk.
    void Release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A finished run leaves no lock file. A lock held in this process under another id must make the
// next run refuse, write nothing and send no request.
TEST_F(Trust, ASecondRunOnACopyIsRefusedAndTouchesNothing) {
    MiniSite site(kSite);
    ASSERT_EQ(Run(site.Url()), kRunOk);
    const fs::path folder = Folder(site.Server().Port());
    EXPECT_FALSE(fs::exists(folder / kLockFileName));

    HeldLock other(folder / kLockFileName, "4321\n");
    ASSERT_TRUE(other.Held());
    const auto before = Snapshot(folder);
    site.ClearRequests();
    surface.answerResume = false; // a fresh start would send the copy to the trash
    EXPECT_EQ(Run(site.Url()), kRunRefused);
    const std::string reason = "another run (process 4321) is copying into " + folder.string();
    EXPECT_EQ(job.RunError(), reason);
    // The error line is the reason with its first letter made upper case, a full stop and "\r\n":
    // "another run ..." becomes "Another run ....\r\n".
    EXPECT_TRUE(HasLine("A" + reason.substr(1) + ".\r\n"));
    EXPECT_EQ(surface.Questions().size(), 1u); // the first run's view question only
    EXPECT_EQ(Snapshot(folder), before);
    EXPECT_TRUE(site.Requests().empty());

    // Once the other run has let go, the copy is a run's again.
    other.Release();
    // The released file still names process 4321, so it is removed before the run that must
    // succeed.
    fs::remove(folder / kLockFileName);
    surface.answerResume = true;
    EXPECT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(job.RunError(), "");
    EXPECT_FALSE(fs::exists(folder / kLockFileName));
}

// The second run is a separate program started while the first run in this process is blocked on
// its second page.
TEST_F(Trust, TwoRunsOnOneCopyTheSecondIsRefusedTheFirstFinishesWhole) {
    // The first run waits on its second page until the second run is done.
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex. The handler waits at most 30 seconds on it, so a failed test cannot hang
    // the server for ever.
    bool release = false;
    test::TestServer server;
    server.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/") {
            res.set_content("<a href=\"slow.htm\">slow</a>", "text/html");
        } else if (req.path == "/slow.htm") {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
            res.set_content("<p>slow</p>", "text/html");
        } else {
            res.status = 404;
        }
    });
    server.Start();
    const std::string url = server.Url("/");
    const fs::path folder = Folder(server.Port());
    job.Arm();
    int first = -1;
    // first is written by the thread and read only after join.
    std::thread running([&] { first = job.Run(url.c_str()); });
    // The first run holds the lock once its file is there with its number.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Polls up to 3000 times, 10 ms apart, about 30 seconds, until the lock file holds this
    // process's id followed by a newline.
    for (int i = 0; i < 3000 && Slurp(folder / kLockFileName) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    test::ChildSetup together; // what it writes to either output, in one text
    together.errorIntoOutput = true;
    const test::Outcome second =
        test::RunChild({PG_PROGRAM, "--console", "--fresh", url}, cwd.Path(), together);
    const int status = second.status;
    const std::string& output = second.out;
    {
        // The flag is set under the mutex before notify_all, so the handler's wait predicate sees
        // it.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    running.join();
    EXPECT_EQ(status, kRunRefused) << output;
    // "nother" matches both the lower-case reason and the capitalised error line, since errors go
    // into the same output.
    EXPECT_NE(output.find("nother run (process " + std::to_string(::getpid()) +
                          ") is copying into " + folder.string()),
              std::string::npos)
        << output;
    ASSERT_EQ(first, kRunOk);
    EXPECT_EQ(job.Outcome(), kRunOk);
    // The first run still fetched its blocked page and wrote its resume file, then let go of the
    // lock.
    EXPECT_EQ(Slurp(folder / "slow.htm"), "<p>slow</p>");
    EXPECT_TRUE(fs::exists(folder / "project.cfg"));
    EXPECT_FALSE(fs::exists(folder / kLockFileName));
}

// Pieces named as a name, a number and ".pgpart", plus project.cfg.tmp, are removed. Names without
// a number, folders and anything reached through a link are left.
TEST_F(Trust, WhatAKilledRunLeftGoesAndNothingElse) {
    MiniSite site(kSite);
    ASSERT_EQ(Run(site.Url()), kRunOk);
    const fs::path folder = Folder(site.Server().Port());
    const auto whole = Snapshot(folder);
    // A folder outside the copy, linked into it: its pieces are not ours.
    const fs::path outside = cwd.Path() / "outside";
    fs::create_directories(outside);
    Spit(outside / "c.htm.1.pgpart", "theirs");
    fs::create_directory_symlink(outside, folder / "linked");
    Spit(folder / "project.cfg.tmp", "cut sh");
    Spit(folder / "a.htm.3.pgpart", "<p>");
    Spit(folder / "sub/b.htm.12.pgpart", "<p");
    // Its name part is empty but it still carries a number, and the final comparison expects it
    // gone, unlike "7.pgpart", which is kept.
    Spit(folder / ".7.pgpart", "x");
    const std::map<std::string, std::string> kept = {
        {"keep.pgpart", "no number"}, {"sub/x.y.pgpart", "no number"}, {"7.pgpart", "no name"}};
    for (const auto& [name, bytes] : kept)
        Spit(folder / name, bytes);
    // A folder named like a piece must survive, because only files are taken for leftovers.
    fs::create_directory(folder / "dir.4.pgpart");

    ASSERT_EQ(Run(site.Url()), kRunOk); // continued: nothing is left to fetch
    auto after = Snapshot(folder);
    EXPECT_EQ(Slurp(outside / "c.htm.1.pgpart"), "theirs");
    // erase returns 1 only if the entry is still there after the run.
    EXPECT_EQ(after.erase("linked"), 1u);
    EXPECT_EQ(after.erase("dir.4.pgpart"), 1u);
    for (const auto& [name, bytes] : kept)
        EXPECT_EQ(after[name], bytes) << name;
    for (const auto& [name, bytes] : kept)
        after.erase(name);
    // The log changes with every run, so it is left out on both sides of the comparison.
    after.erase(kLogFileName);
    auto expected = whole;
    expected.erase(kLogFileName);
    EXPECT_EQ(after, expected);
}

// Every path the run writes is planted beforehand as a link leading outside the copy. The outside
// files must stay byte for byte as they were.
TEST_F(Trust, NothingIsWrittenThroughAPlantedLink) {
    MiniSite site(kSite);
    const fs::path folder = Folder(site.Server().Port());
    const fs::path outside = cwd.Path() / "outside";
    fs::create_directories(outside / "dir");
    fs::create_directories(folder);
    // Each outside file holds its own text, so a write through any one link shows up in the
    // outside snapshot.
    for (const char* name : {"tmp", "log", "page", "cfg"})
        Spit(outside / name, std::string("outside ") + name);
    fs::create_symlink(outside / "tmp", folder / "project.cfg.tmp");
    fs::create_symlink(outside / "log", folder / kLogFileName);
    fs::create_symlink(outside / "page", folder / "a.htm");
    // With sub linked to outside/dir, b.htm written through the link would appear in outside/dir.
    fs::create_directory_symlink(outside / "dir", folder / "sub");
    const auto outsideBefore = Snapshot(outside);

    ASSERT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    // symlink_status fails this check if the link itself were left in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "project.cfg")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "a.htm")));
    EXPECT_EQ(Slurp(folder / "a.htm"), "<p>a</p>");
    // The planted log is refused, and the refusal is shown in the log box instead.
    EXPECT_NE(surface.CopyText(kLogBox).find("Cannot write " + (folder / kLogFileName).string() +
                                             ": it is not a regular file"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(folder / kLockFileName));

    // A resume file planted as a link is not read either.
    fs::remove(folder / "project.cfg");
    Spit(outside / "cfg", "#site " + site.Url() + "\n1\n1 \n");
    fs::create_symlink(outside / "cfg", folder / "project.cfg");
    const auto outsideNow = Snapshot(outside);
    // A resume file reached through a link is refused before it is read, even though its text
    // looks like a resume file.
    EXPECT_EQ(Run(site.Url()), kRunError);
    EXPECT_EQ(job.RunError(),
              (folder / "project.cfg").string() + " is not a regular file; nothing was changed");
    EXPECT_EQ(Snapshot(outside), outsideNow);
}

TEST_F(Trust, AProjectFileThatIsNoResumeFileStopsTheRunAndChangesNothing) {
    MiniSite site(kSite);
    const fs::path folder = Folder(site.Server().Port());
    const std::string cfg = (folder / "project.cfg").string();
    // 100 MB of long lines that look right up to the last one.
    std::string large = "#site http://127.0.0.1:" + std::to_string(site.Server().Port()) + "/\n1\n";
    const std::string line = "1 " + std::string(10000, 'a') + "\n";
    while (large.size() < (100u << 20))
        large += line;
    large += "garbage\n";
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string reason;
        bool asked; // the resume question comes before the file is read whole
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(cfg.c_str(), 0644), 0); }, cfg + " is not a regular file",
         false},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", cfg); },
         cfg + " is not a regular file", false},
        {"folder", [&] { fs::create_directory(cfg); }, cfg + " is not a regular file", false},
        {"over 1 GB",
         [&] {
             Spit(cfg, "1\n");
             // A sparse file one byte over 1 << 30 bytes, just past the limit the reason names.
             fs::resize_file(cfg, (std::uintmax_t(1) << 30) + 1);
         },
         cfg + " is larger than 1 GB", false},
        {"garbage", [&] { Spit(cfg, "<!DOCTYPE html>\n<html>\n"); }, cfg + " is not a resume file",
         false},
        {"100 MB", [&] { Spit(cfg, large); }, cfg + " is not a resume file", true},
    };
    // Each case starts from a folder holding an older a.htm, so any write or trashing of the copy
    // changes the snapshot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        Spit(folder / "a.htm", "an older a");
        c.plant();
        const auto before = Snapshot(folder);
        // A fresh surface per case, so Questions counts only this case's resume question.
        test::RecordingSurface quiet;
        job.SetObserver(&quiet);
        EXPECT_EQ(Run(site.Url()), kRunError);
        EXPECT_EQ(job.RunError(), c.reason + "; nothing was changed");
        // Only the 100 MB case passes the checks made before the question. The others are refused
        // before anything is asked.
        EXPECT_EQ(quiet.Questions().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(Snapshot(folder), before);
        fs::remove_all(folder);
    }
    // Restores the fixture's surface after the loop.
    job.SetObserver(&surface);
    // Declining to continue does not send a file that is no resume file to
    // the trash with the copy.
    fs::create_directories(folder);
    // The first 200000 bytes look like a resume file until the final html line. Declining to
    // continue must not move this folder to the trash.
    Spit(folder / "project.cfg", large.substr(0, 200000) + "\n<html>\n");
    const auto before = Snapshot(folder);
    surface.answerResume = false;
    EXPECT_EQ(Run(site.Url()), kRunError);
    EXPECT_EQ(Snapshot(folder), before);
    // Requests were never cleared, so this also covers every refused case above.
    EXPECT_TRUE(site.Requests().empty());
}

// Answers the resume question as the user does when pressing Stop while the
// file is read, or when dismissing the question.
class AnsweringSurface : public test::RecordingSurface {
public:
    EResumeAnswer answer = EResumeAnswer::Continue;
    // The job whose "Stop" is pressed, when one is.
    CDownloadJob* stop = nullptr;
    // Stop is pressed from inside the question, so the job is already stopped when the answer
    // comes back and the file is read.
    EResumeAnswer AskResume(const std::string&) override {
        if (stop)
            stop->Stop();
        return answer;
    }
};

TEST_F(Trust, StopWhileTheFileIsReadAndACancelledQuestionChangeNothing) {
    MiniSite site(kSite);
    const fs::path folder = Folder(site.Server().Port());
    fs::create_directories(folder);
    // One header and 100000 page lines, so reading the file takes long enough for the stop to land
    // during the read.
    std::string cfg = "#site http://127.0.0.1:" + std::to_string(site.Server().Port()) + "/\n1\n";
    for (int i = 0; i < 100000; ++i)
        cfg += "0 page" + std::to_string(i) + ".htm\n";
    Spit(folder / "project.cfg", cfg);
    const auto before = Snapshot(folder);
    const struct {
        EResumeAnswer answer;
        bool stop;
        std::string reason;
    } cases[] = {
        {EResumeAnswer::Continue, true,
         "the download was stopped while project.cfg was read; nothing was changed"},
        {EResumeAnswer::Fresh, true,
         "the download was stopped while project.cfg was read; nothing was changed"},
        {EResumeAnswer::Cancel, false,
         "the download was cancelled at the question; nothing was changed"},
    };
    for (const auto& c : cases) {
        AnsweringSurface answering;
        answering.answer = c.answer;
        answering.stop = c.stop ? &job : nullptr;
        job.SetObserver(&answering);
        // A stop during the read wins over Continue and Fresh alike, and every case ends as
        // stopped with the folder unchanged.
        EXPECT_EQ(Run(site.Url()), kRunStopped);
        EXPECT_EQ(job.RunError(), c.reason);
        EXPECT_EQ(Snapshot(folder), before);
    }
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(Trust, AUserAgentWithAControlByteSendsNothing) {
    MiniSite site(kSite);
    for (const char* agent :
         {"agent\r\nX-Injected: 1", "agent\nX: 1", "agent\rx", "bell\x07", "del\x7f"}) {
        SCOPED_TRACE(agent);
        test::RecordingSurface quiet;
        job.SetObserver(&quiet);
        // The override is replaced on each pass, so each agent is tried on its own.
        job.SetOverride(ESetting::UserAgent, std::string(agent));
        EXPECT_EQ(Run(site.Url()), kRunError);
        EXPECT_EQ(job.RunError(), "the user agent holds a control character");
        const auto errors = quiet.Errors();
        // Exactly one line is shown to the user, with a capital letter and a full stop.
        EXPECT_EQ(errors,
                  std::vector<std::string>{"The user agent holds a control character.\r\n"});
    }
    EXPECT_TRUE(site.Requests().empty());
    // The refusal comes before the site folder is made.
    EXPECT_FALSE(fs::exists(Folder(site.Server().Port())));
}

TEST_F(Trust, AStartPageThatFailsIsNamedAndNoViewIsOffered) {
    // A port with nothing listening.
    int closedPort = 0;
    {
        // Its port is taken while it runs and nothing listens there once it is destroyed at the
        // end of the block.
        test::TestServer gone;
        gone.Start();
        closedPort = gone.Port();
    }
    MiniSite site({{"/", {"text/html", "<a href=\"a.htm\">a</a>"}},
                   {"/a.htm", {"text/html", "<p>a</p>"}},
                   {"/missing.htm", {"text/html", "not here", 404}},
                   {"/gone.htm", {"text/html", "gone", 410}}});
    const struct {
        std::string url;
        // Only the start is compared, since the rest of a connection failure carries the system's
        // own text.
        std::string failure; // the start of it
    } cases[] = {
        {site.Url("/missing.htm"), "the start page answered 404 Not Found"},
        {site.Url("/gone.htm"), "the start page answered 410 Gone"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "the start page failed: "},
        {site.Url("/"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        test::TempCwd own;
        test::RecordingSurface asked;
        asked.answerView = true;
        job.SetObserver(&asked);
        // The run itself ends as kRunOk even when its start page failed. Outcome and
        // StartPageFailure tell the cases apart.
        ASSERT_EQ(Run(c.url), kRunOk);
        // Cutting to c.failure.size() compares a prefix. An empty expected failure matches
        // anything here, so the next line demands that none was recorded.
        EXPECT_EQ(job.StartPageFailure().substr(0, c.failure.size()), c.failure);
        EXPECT_EQ(job.StartPageFailure().empty(), c.failure.empty());
        EXPECT_EQ(job.Outcome(), c.failure.empty() ? kRunOk : kRunFailedFetches);
        const std::string log = asked.CopyText(kLogBox);
        if (!c.failure.empty()) {
            // The failure is named in the log's closing line, just before the place of the copy.
            EXPECT_NE(log.find("; " + job.StartPageFailure() + ". The copy is in "),
                      std::string::npos)
                << log;
        }
        // A copy whose start page failed is neither offered for viewing nor asked about.
        EXPECT_EQ(asked.Viewed().size(), c.failure.empty() ? 1u : 0u);
        EXPECT_EQ(asked.Questions().size(), c.failure.empty() ? 1u : 0u);
    }
}

TEST_F(Trust, EveryRefusalSaysWhy) {
    Spit(cwd.Path() / "file", "a file, not a folder");
    MiniSite site(kSite);
    const std::string url = site.Url();
    // The site folder's name taken by a file.
    const fs::path siteFile = cwd.Path() / "out" / Folder(site.Server().Port()).filename();
    fs::create_directory(cwd.Path() / "out");
    Spit(siteFile, "a file, not a folder");
    // A pipe given as the cookies file would hold the run for good.
    const fs::path pipe = cwd.Path() / "cookies.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const struct {
        std::string address;
        std::string output; // the output folder
        std::string cookies;
        int result;
        std::string reason;
    } cases[] = {
        {"", "", "", kRunError, "no address was given"},
        {"ftp://127.0.0.1/", "", "", kRunRefused,
         "the address ftp://127.0.0.1/ is not an http or https address"},
        {"http://", "", "", kRunRefused, "the address http:// "},
        {url, "file/below", "", kRunError,
         "cannot make the output folder " + (cwd.Path() / "file/below").string() + ": "},
        {url, "out", "", kRunError, "cannot enter the site folder " + siteFile.string() + ": "},
        {url, "", pipe.string(), kRunError,
         "the cookies file " + pipe.string() + " is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " " + c.output);
        test::RecordingSurface quiet;
        job.SetObserver(&quiet);
        job.SetOverride(ESetting::OutputFolder, c.output);
        job.SetOverride(ESetting::CookiesFile, c.cookies);
        EXPECT_EQ(Run(c.address), c.result);
        // Prefix comparison, as each reason ends with text the run supplies.
        EXPECT_EQ(job.RunError().substr(0, c.reason.size()), c.reason);
        // A fault of the address alone is the front end's to tell.
        if (c.result == kRunRefused || c.address.empty()) {
            EXPECT_EQ(quiet.Errors(), std::vector<std::string>{});
        } else {
            ASSERT_EQ(quiet.Errors().size(), 1u);
            // substr(1) drops the first letter, which the error line shows in upper case.
            EXPECT_NE(quiet.Errors()[0].find(job.RunError().substr(1)), std::string::npos);
        }
    }
    // None of the refusals sent a request to the site.
    EXPECT_TRUE(site.Requests().empty());
}

// A second run declining to continue moves the first copy to the trash under XDG_DATA_HOME. The
// new log must name that place.
TEST_F(Trust, AFreshStartSaysWhereTheOldCopyWent) {
    MiniSite site(kSite);
    ASSERT_EQ(Run(site.Url()), kRunOk);
    surface.answerResume = false;
    ASSERT_EQ(Run(site.Url()), kRunOk);
    const char* data = std::getenv("XDG_DATA_HOME");
    // The trash place is built from this variable, so the test needs it set.
    ASSERT_NE(data, nullptr);
    const std::string log = Slurp(Folder(site.Server().Port()) / kLogFileName);
    // The log line ends with the Trash/files folder and a newline.
    EXPECT_NE(
        log.find(") was moved to the trash: " + (fs::path(data) / "Trash/files").string() + "\n"),
        std::string::npos)
        << log;
}

} // namespace
} // namespace pg
