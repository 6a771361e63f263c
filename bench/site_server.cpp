// pg_site_server DIR [PORT]: serves the files below DIR on 127.0.0.1 until
// SIGINT or SIGTERM. PORT 0 or none takes a free port. The first line on
// standard output is the site's address, "http://127.0.0.1:PORT/", so that a
// script can read where to point the copier.

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [PORT]\n", argv[0]);
        return 64;
    }
    const std::string dir = argv[1];
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "%s: no such folder: %s\n", argv[0], dir.c_str());
        return 1;
    }
    char* end = nullptr;
    const long port = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc == 3 && (*end != '\0' || port < 0 || port > 65535)) {
        std::fprintf(stderr, "%s: not a port: %s\n", argv[0], argv[2]);
        return 64;
    }

    // The signals go to the waiting thread below, never to a server thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    // A response's header and body go out in two writes: with Nagle's
    // algorithm the body waits for the client's delayed acknowledgement,
    // 40 ms a request on a kept connection.
    server.set_tcp_nodelay(true);
    for (const char* ext : {"htm", "html"})
        server.set_file_extension_and_mimetype_mapping(ext, "text/html");
    server.set_file_extension_and_mimetype_mapping("css", "text/css");
    server.set_file_extension_and_mimetype_mapping("png", "image/png");
    server.set_file_extension_and_mimetype_mapping("gif", "image/gif");
    server.set_file_extension_and_mimetype_mapping("jpg", "image/jpeg");
    server.set_file_extension_and_mimetype_mapping("svg", "image/svg+xml");
    if (!server.set_mount_point("/", dir)) {
        std::fprintf(stderr, "%s: cannot serve %s\n", argv[0], dir.c_str());
        return 1;
    }
    // A folder's address serves its "index.htm", as the usual servers do.
    server.Get(R"((/.*)?/)", [&dir](const httplib::Request& req, httplib::Response& res) {
        const std::string& path = req.path;
        if (path.find("/../") != std::string::npos || path.find('\\') != std::string::npos) {
            res.status = 400;
            return;
        }
        for (const char* name : {"index.htm", "index.html"}) {
            std::filesystem::path file = std::filesystem::path(dir) / (path.substr(1) + name);
            std::FILE* f = std::fopen(file.c_str(), "rb");
            if (!f)
                continue;
            std::string body;
            char chunk[65536];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                body.append(chunk, n);
            std::fclose(f);
            res.set_content(body, "text/html");
            return;
        }
        res.status = 404;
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
    // listen_after_bind also returns when it fails on its own; wake the
    // waiter then so that it can be joined.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}
