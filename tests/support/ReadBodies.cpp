// pg_read_bodies PORT PATH COUNT: reads http://127.0.0.1:PORT/PATH on COUNT
// threads at once (reads of 64 KB until the end, as the fetch makes them),
// and prints one line per read: "read N" or "failed: REASON". For tests that
// measure a reader's peak memory in a process of its own.
#include "platform/Http.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const int port = std::atoi(argv[1]);
    const std::string path = argv[2];
    const int count = std::atoi(argv[3]);
    std::vector<std::string> outcomes(static_cast<std::size_t>(count));
    std::vector<std::thread> readers;
    for (int i = 0; i < count; ++i) {
        readers.emplace_back([&, i] {
            std::string& outcome = outcomes[static_cast<std::size_t>(i)];
            try {
                pg::CHttpSession session;
                auto file = session.GetHttpConnection("http", "127.0.0.1", port)->OpenRequest(path);
                file->SendRequest();
                std::vector<char> buffer(65536);
                std::int64_t total = 0;
                while (int n = file->Read(buffer.data(), static_cast<int>(buffer.size())))
                    total += n;
                outcome = "read " + std::to_string(total);
            } catch (const std::exception& e) {
                outcome = std::string("failed: ") + e.what();
            }
        });
    }
    for (std::thread& t : readers)
        t.join();
    for (const std::string& outcome : outcomes)
        std::printf("%s\n", outcome.c_str());
    return 0;
}
