// pg_sitegen make DIR N   writes a site of N pages below DIR (created).
// pg_sitegen check DIR [ORIGIN]
//                         checks every saved .htm/.html file below DIR: each
//                         relative href or src must name an existing file.
//                         Absolute links are left alone; those that begin
//                         with ORIGIN (the served site, "http://host:port/")
//                         are counted apart, as a browser offline cannot
//                         follow them.
// pg_sitegen check-served DIR
//                         the same for a folder as a server serves it: a
//                         link from the root ("/x") names DIR/x. What it
//                         finds is broken at the source, not by a copier.
//
// The site: index.htm and pages a<A>/b<B>/p<i>.htm, 50 to a folder, each
// about 13 KB with 20 relative links and one image of img/g<G>/i<j>.png (one
// image for every 50 pages). Page i links to its children 20i+1 .. 20i+20
// of a 20-ary tree, so a crawl from index.htm reaches every page; pages with
// fewer children link back to their parent (with a fragment) and to pages
// spread over the whole site instead.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLinksPerPage = 20;
constexpr int kPagesPerFolder = 50;
constexpr int kPagesPerImage = 50;
constexpr std::size_t kPageBytes = 13000;

std::string PagePath(long i) {
    if (i == 0)
        return "index.htm";
    const long folder = i / kPagesPerFolder;
    return "a" + std::to_string(folder / 20) + "/b" + std::to_string(folder % 20) + "/p" +
           std::to_string(i) + ".htm";
}

std::string ImagePath(long j) {
    return "img/g" + std::to_string(j / 100) + "/i" + std::to_string(j) + ".png";
}

// The link from the page at from to the file at to, both relative to the
// site's root.
std::string Relative(const std::string& from, const std::string& to) {
    std::string rel =
        fs::path(to).lexically_relative(fs::path(from).parent_path()).generic_string();
    return rel;
}

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Bytes of an image file: a PNG signature and filler, 1 to 4 KB.
std::string ImageBytes(long j) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    const std::size_t size = 1024 + Mix(static_cast<std::uint64_t>(j)) % 3072;
    std::uint64_t x = static_cast<std::uint64_t>(j) + 1;
    while (bytes.size() < size) {
        x = Mix(x);
        bytes += static_cast<char>(x & 0xFF);
    }
    return bytes;
}

const char* const kWords[] = {"copy",   "site",  "page",   "folder", "link",  "offline",
                              "browse", "local", "worker", "fetch",  "image", "text",
                              "file",   "range", "level",  "resume", "log",   "title"};

int Make(const fs::path& dir, long n) {
    if (n < 1) {
        std::fprintf(stderr, "the site needs at least one page\n");
        return 64;
    }
    const long images = std::max(1L, n / kPagesPerImage);
    for (long j = 0; j < images; ++j)
        if (!WriteFile(dir / ImagePath(j), ImageBytes(j))) {
            std::fprintf(stderr, "cannot write %s\n", (dir / ImagePath(j)).c_str());
            return 1;
        }

    std::string page;
    for (long i = 0; i < n; ++i) {
        const std::string self = PagePath(i);
        page.clear();
        page += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Page " +
                std::to_string(i) + "</title>\n</head>\n<body>\n<h1 id=\"top\">Page " +
                std::to_string(i) + "</h1>\n<p><img src=\"" +
                Relative(self, ImagePath(i % images)) + "\" alt=\"picture\"></p>\n<ul>\n";
        std::vector<long> targets;
        for (long k = 1; k <= kLinksPerPage && kLinksPerPage * i + k < n; ++k)
            targets.push_back(kLinksPerPage * i + k);
        if (i > 0 && static_cast<int>(targets.size()) < kLinksPerPage)
            targets.push_back(-((i - 1) / kLinksPerPage) - 1); // the parent, negative
        for (std::uint64_t k = 0; static_cast<int>(targets.size()) < kLinksPerPage; ++k)
            targets.push_back(static_cast<long>(Mix(static_cast<std::uint64_t>(i) * 31 + k) %
                                                static_cast<std::uint64_t>(n)));
        for (long t : targets) {
            const bool parent = t < 0;
            const long target = parent ? -t - 1 : t;
            page += "<li><a href=\"" + Relative(self, PagePath(target)) + (parent ? "#top" : "") +
                    "\">Page " + std::to_string(target) + "</a></li>\n";
        }
        page += "</ul>\n";
        std::uint64_t x = static_cast<std::uint64_t>(i) * 7919 + 1;
        while (page.size() < kPageBytes - 40) {
            page += "<p>";
            for (int w = 0; w < 24; ++w) {
                x = Mix(x);
                page += kWords[x % (sizeof kWords / sizeof kWords[0])];
                page += w == 23 ? ".</p>\n" : " ";
            }
        }
        page += "</body>\n</html>\n";
        if (!WriteFile(dir / self, page)) {
            std::fprintf(stderr, "cannot write %s\n", (dir / self).c_str());
            return 1;
        }
    }
    std::printf("%ld pages and %ld images in %s\n", n, images, dir.c_str());
    return 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 &&
            (lo = HexValue(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every value of an href or src attribute in html, quoted or not.
std::vector<std::string> LinkValues(const std::string& html) {
    std::vector<std::string> values;
    std::string lower(html);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"href", "src"}) {
        const std::size_t len = std::strlen(name);
        for (std::size_t at = lower.find(name); at != std::string::npos;
             at = lower.find(name, at + len)) {
            if (at == 0 || !std::isspace(static_cast<unsigned char>(lower[at - 1])))
                continue;
            std::size_t p = at + len;
            while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p])))
                ++p;
            if (p >= lower.size() || lower[p] != '=')
                continue;
            ++p;
            while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p])))
                ++p;
            if (p >= lower.size())
                continue;
            std::size_t end;
            if (html[p] == '"' || html[p] == '\'') {
                end = html.find(html[p], p + 1);
                if (end == std::string::npos)
                    continue;
                ++p;
            } else {
                end = html.find_first_of(" \t\r\n>", p);
                if (end == std::string::npos)
                    end = html.size();
            }
            values.push_back(html.substr(p, end - p));
        }
    }
    return values;
}

bool HasScheme(const std::string& link) {
    std::size_t colon = link.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(link[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    if (prefix.empty() || s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Whether a link to path finds a file: on a server, a folder stands for its
// index page.
bool Names(const fs::path& path, bool served) {
    if (fs::is_regular_file(path))
        return true;
    return served && fs::is_directory(path) &&
           (fs::is_regular_file(path / "index.html") || fs::is_regular_file(path / "index.htm"));
}

int Check(const fs::path& dir, const std::string& origin, bool served) {
    long files = 0, links = 0, broken = 0, external = 0, toOrigin = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        const fs::path& file = it->path();
        std::string ext = file.extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".htm" && ext != ".html")
            continue;
        ++files;
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (std::string link : LinkValues(text.str())) {
            if (link.empty() || link[0] == '#')
                continue;
            if (HasScheme(link) || link.rfind("//", 0) == 0) {
                ++external;
                if (StartsWithNoCase(link, origin))
                    ++toOrigin;
                continue;
            }
            ++links;
            link = link.substr(0, link.find_first_of("#?"));
            const std::string target = PercentDecode(link);
            // A link from the server's root has no meaning in a copy on disk.
            bool ok = false;
            if (!target.empty() && target[0] != '/') {
                ok = Names(file.parent_path() / target, served);
            } else if (served && !target.empty()) {
                const std::size_t from = target.find_first_not_of('/');
                ok = Names(dir / (from == std::string::npos ? "" : target.substr(from)), served);
            }
            if (!ok && ++broken <= 10)
                std::printf("broken: %s -> %s\n", fs::relative(file, dir).c_str(), link.c_str());
        }
    }
    std::printf("checked %ld pages, %ld local links, %ld absolute links left alone", files, links,
                external);
    if (!origin.empty())
        std::printf(" (%ld to %s)", toOrigin, origin.c_str());
    std::printf(": %ld broken\n", broken);
    return broken == 0 && files > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        char* end = nullptr;
        long n = std::strtol(argv[3], &end, 10);
        if (*end != '\0') {
            std::fprintf(stderr, "not a page count: %s\n", argv[3]);
            return 64;
        }
        return Make(argv[2], n);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "check") == 0)
        return Check(argv[2], argc == 4 ? argv[3] : "", false);
    if (argc == 3 && std::strcmp(argv[1], "check-served") == 0)
        return Check(argv[2], "", true);
    std::fprintf(stderr, "usage: %s make DIR N | check DIR [ORIGIN] | check-served DIR\n", argv[0]);
    return 64;
}
