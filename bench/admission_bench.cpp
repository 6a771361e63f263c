// Link admission at the scale of a large site: 100,000 distinct addresses,
// then the same 100,000 again as duplicates, timed per 10,000. Steady times
// per block mean the whole admission grows linearly with the site. Then one
// large page through the page writer.
//
// Run by hand: build-*/bench/admission_bench

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void AdmitBlocks(pg::CPageDownloader& d, const char* what, int total, int block) {
    std::string link, out;
    std::printf("%s\n", what);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < total; ++i) {
        link = "section" + std::to_string(i % 97) + "/page" + std::to_string(i) +
               ".htm?id=" + std::to_string(i);
        d.AdmitLink(link, out);
        if ((i + 1) % block == 0) {
            const Clock::time_point now = Clock::now();
            std::printf("  %6d..%6d: %8.2f ms per %d\n", i + 1 - block, i + 1, Ms(now - start),
                        block);
            start = now;
        }
    }
}

} // namespace

int main() {
    pg::CDownloadJob job;
    job.m_strHost = "example.com";
    pg::CPageDownloader d;
    d.m_pJob = &job;
    d.m_pageDir = "docs/2007";

    constexpr int kTotal = 100000;
    constexpr int kBlock = 10000;
    AdmitBlocks(d, "distinct addresses", kTotal, kBlock);
    AdmitBlocks(d, "the same addresses again (duplicates)", kTotal, kBlock);
    std::printf("list: %zu addresses\n", job.m_arrAddresses.size());

    // One page of 20,000 links, walked and admitted without a file.
    std::string page = "<html><body>";
    for (int i = 0; i < 20000; ++i)
        page += "<p>Item <a href=\"item" + std::to_string(i) + ".asp?x=1&amp;y=2\">" +
                std::to_string(i) + "</a> <img src='pic" + std::to_string(i % 50) + ".gif'></p>\n";
    page += "</body></html>";
    pg::CCrawlSettings settings;
    settings.image = true;
    job.UseSettings(settings);
    d.m_nBytes = static_cast<std::int64_t>(page.size()) + 1;
    const Clock::time_point start = Clock::now();
    d.WritePage(page.data());
    std::printf("page writer: %zu bytes, 40000 links in %.2f ms\n", page.size(),
                Ms(Clock::now() - start));
    return 0;
}
