// pg_tree_server N [PORT]: serves a site of N pages made on the fly, on
// 127.0.0.1, until SIGINT or SIGTERM; no page is ever on disk, so a site of
// a million pages costs no time to write and no disk space to serve.
//
// Page 0 is "/", page i > 0 is "/a<i/10000>/b<(i/100)%100>/p<i>.htm" (100
// pages to a folder). Each page is about 1 KB with 10 links: page i links to
// its children 10i+1 .. 10i+10 of a 10-ary tree, so a crawl from "/"
// reaches every page; a page with fewer children links to its parent and to
// pages spread over the whole site instead, as real sites link back.
//
// Standard output: first the site's address, "http://127.0.0.1:PORT/"; then
// "progress REQUESTS SECONDS" at every 10,000th request (SECONDS: the
// wall-clock time, Unix epoch, when that request came); at the end
// "requests R pages P distinct D repeated X missing M last SECONDS", where
// pages counts the requests for pages, distinct the pages asked for at
// least once, repeated the requests for a page asked for before, missing
// those answered 404, last the time of the last request.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

constexpr long kLinksPerPage = 10;
constexpr std::size_t kPageBytes = 1024;
constexpr long kProgressEvery = 10000;

std::string PagePath(long i) {
    if (i == 0)
        return "/";
    return "/a" + std::to_string(i / 10000) + "/b" + std::to_string(i / 100 % 100) + "/p" +
           std::to_string(i) + ".htm";
}

// The page number of a path, or -1 when the path names no page of a site of
// n pages (PagePath's inverse, strictly: no other spelling is a page).
long PageOf(const std::string& path, long n) {
    if (path == "/")
        return 0;
    const std::size_t p = path.rfind("/p");
    if (p == std::string::npos || path.size() < p + 7 ||
        path.compare(path.size() - 4, 4, ".htm") != 0)
        return -1;
    const std::string digits = path.substr(p + 2, path.size() - 4 - (p + 2));
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const long i = std::strtol(digits.c_str(), nullptr, 10);
    if (i <= 0 || i >= n || PagePath(i) != path)
        return -1;
    return i;
}

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

const char* const kWords[] = {"copy",   "site",  "page",   "folder", "link",  "offline",
                              "browse", "local", "worker", "fetch",  "image", "text",
                              "file",   "range", "level",  "resume", "log",   "title"};

std::string Page(long i, long n) {
    std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Page " +
                       std::to_string(i) + "</title>\n</head>\n<body>\n<h1>Page " +
                       std::to_string(i) + "</h1>\n<ul>\n";
    long links = 0;
    auto link = [&](long target) {
        page += "<li><a href=\"" + PagePath(target) + "\">Page " + std::to_string(target) +
                "</a></li>\n";
        ++links;
    };
    for (long k = 1; k <= kLinksPerPage && kLinksPerPage * i + k < n; ++k)
        link(kLinksPerPage * i + k);
    if (i > 0 && links < kLinksPerPage)
        link((i - 1) / kLinksPerPage);
    for (std::uint64_t k = 0; links < kLinksPerPage; ++k)
        link(static_cast<long>(Mix(static_cast<std::uint64_t>(i) * 31 + k) %
                               static_cast<std::uint64_t>(n)));
    page += "</ul>\n<p>";
    std::uint64_t x = static_cast<std::uint64_t>(i) * 7919 + 1;
    while (page.size() < kPageBytes - 20) {
        x = Mix(x);
        page += kWords[x % (sizeof kWords / sizeof kWords[0])];
        page += ' ';
    }
    page += "</p>\n</body>\n</html>\n";
    return page;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long n = argc >= 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc < 2 || argc > 3 || *end != '\0' || n < 1 || n > 100000000) {
        std::fprintf(stderr, "usage: %s PAGES [PORT]   (1 <= PAGES <= 100000000)\n", argv[0]);
        return 64;
    }
    const long port = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc == 3 && (*end != '\0' || port < 0 || port > 65535)) {
        std::fprintf(stderr, "%s: not a port: %s\n", argv[0], argv[2]);
        return 64;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::atomic<long> requests{0}, pages{0}, repeated{0}, missing{0};
    std::atomic<double> last{0};
    const std::unique_ptr<std::atomic<bool>[]> seen(
        new std::atomic<bool>[static_cast<std::size_t>(n)]());
    std::mutex outMutex;

    httplib::Server server;
    // A crawler keeps its few connections for the whole run.
    server.set_keep_alive_max_count(100000000);
    server.set_keep_alive_timeout(60);
    // The header and the body of a response go out in two writes: without
    // this, Nagle's algorithm holds the body back until the client's delayed
    // acknowledgement, 40 ms a request.
    server.set_tcp_nodelay(true);
    // Room for a copier's connections and a few it has given up on, which
    // hold their thread until the keep-alive timeout.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Answers are never compressed, as nginx's in the other benchmarks: this
    // library would otherwise spend about a millisecond of CPU on brotli for
    // each page that a client accepting "br" asks for, more than the copier
    // spends on it.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        const double now = Now();
        last.store(now, std::memory_order_relaxed);
        const long count = requests.fetch_add(1) + 1;
        if (count % kProgressEvery == 0) {
            std::lock_guard<std::mutex> lock(outMutex);
            std::printf("progress %ld %.6f\n", count, now);
            std::fflush(stdout);
        }
        const long i = PageOf(req.path, n);
        if (i < 0) {
            missing.fetch_add(1);
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        pages.fetch_add(1);
        if (seen[static_cast<std::size_t>(i)].exchange(true))
            repeated.fetch_add(1);
        res.set_content(Page(i, n), "text/html");
    });

    int bound = -1;
    if (port == 0)
        bound = server.bind_to_any_port("127.0.0.1");
    else if (server.bind_to_port("127.0.0.1", static_cast<int>(port)))
        bound = static_cast<int>(port);
    if (bound <= 0) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%ld\n", argv[0], port);
        return 1;
    }
    std::printf("http://127.0.0.1:%d/\n", bound);
    std::fflush(stdout);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    server.listen_after_bind();
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();

    const long p = pages.load(), x = repeated.load();
    std::lock_guard<std::mutex> lock(outMutex);
    std::printf("requests %ld pages %ld distinct %ld repeated %ld missing %ld last %.6f\n",
                requests.load(), p, p - x, x, missing.load(), last.load());
    std::fflush(stdout);
    return 0;
}
