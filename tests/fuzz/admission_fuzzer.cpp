// Any bytes as a page's address and its links: each link is admitted, and
// every address the list then holds is given its local file the way a fetch
// does it (folders made, the file opened). Whatever the links say, nothing
// is made outside the site folder: the names are relative without "..", the
// folders around the site folder stay as they were, and the site folder
// holds only real folders and regular files.

#include "FuzzCheck.h"
#include "FuzzDir.h"
#include "FuzzSettings.h"

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "platform/Url.h"
#include "site/LocalName.h"

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace pg;

namespace {

// The site folder lies a few levels down, beside an empty "outside", so
// that a name climbing out of it lands somewhere that is checked:
// <private>/n1/n2/n3/{site,outside}.
struct CLayout {
    std::string levels[4]; // <private>, n1, n2, n3
    std::string site, outside;
};

const CLayout& Layout() {
    static const CLayout layout = [] {
        CLayout l;
        l.levels[0] = pgfuzz::PrivateDir();
        for (int i = 1; i < 4; ++i) {
            l.levels[i] = l.levels[i - 1] + "/n" + std::to_string(i);
            PG_FUZZ_CHECK(::mkdir(l.levels[i].c_str(), 0700) == 0);
        }
        l.site = l.levels[3] + "/site";
        l.outside = l.levels[3] + "/outside";
        PG_FUZZ_CHECK(::mkdir(l.site.c_str(), 0700) == 0);
        PG_FUZZ_CHECK(::mkdir(l.outside.c_str(), 0700) == 0);
        PG_FUZZ_CHECK(::chdir(l.site.c_str()) == 0);
        return l;
    }();
    return layout;
}

// The names in folder, "." and ".." aside.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    PG_FUZZ_CHECK(d != nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

void CheckNothingOutside(const CLayout& l) {
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> names = Names(l.levels[i]);
        PG_FUZZ_CHECK(names.size() == 1 && names[0] == "n" + std::to_string(i + 1));
    }
    PG_FUZZ_CHECK(Names(l.levels[3]).size() == 2);
    PG_FUZZ_CHECK(Names(l.outside).empty());
}

bool HasDotDot(std::string_view name) {
    return ("/" + std::string(name) + "/").find("/../") != std::string::npos;
}

int CheckEntry(const char*, const struct stat* st, int type, struct FTW*) {
    PG_FUZZ_CHECK(type == FTW_D || type == FTW_DP || type == FTW_F);
    PG_FUZZ_CHECK(S_ISDIR(st->st_mode) || S_ISREG(st->st_mode));
    return 0;
}

int RemoveBelow(const char* path, const struct stat*, int, struct FTW* at) {
    return at->level == 0 ? 0 : ::remove(path);
}

// What the fetch of entry address does before it writes: the request, the
// page's folder and the local name, then the file.
void CreateLocalFile(CDownloadJob& job, const std::string& address, const CLayout& layout) {
    std::string request = address;
    std::string localBase;
    const std::size_t marker = address.find(kOtherHostMarker);
    if (marker != std::string::npos) {
        CParsedUrl url;
        if (!ParseUrl(address.substr(marker + 1), url) ||
            (url.service != "http" && url.service != "https"))
            return;
        request = url.object;
        if (!localname::OtherHostBase(address, localBase))
            return;
    }
    CPageDownloader fetch(job);
    std::string name;
    if (localname::FileName(localBase.empty() ? request : localBase, name) && !name.empty()) {
        PG_FUZZ_CHECK(name.front() != '/' && !HasDotDot(name));
        fetch.MakeFolders(name);
        if (std::FILE* f = fetch.OpenLocalFile(name))
            std::fclose(f);
    }
    CheckNothingOutside(layout);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Byte 0: the settings; byte 1: which links are page parts; then lines:
    // the page's address, then its links (a <base> first when asked).
    if (size < 2 || size > 8192)
        return 0;
    const CLayout& layout = Layout();
    const unsigned flags = data[0];
    const unsigned parts = data[1];
    std::vector<std::string> lines;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (std::size_t at = 0; at <= rest.size() && lines.size() < 64;) {
        std::size_t end = rest.find('\n', at);
        if (end == std::string_view::npos)
            end = rest.size();
        lines.emplace_back(rest.substr(at, end - at));
        at = end + 1;
    }

    CDownloadJob job;
    job.SetSite("http", "example.com", 80);
    job.UseSettings(FuzzSettings(flags));
    switch ((flags >> 4) & 3) {
    case 1:
        job.SetSite("https", "example.com", 443);
        break;
    case 2:
        job.SetSite("http", "example.com", 8080);
        break;
    default:
        break;
    }

    // The page is fetched from its own entry, as the first page is.
    const std::string& request = lines[0];
    job.AdmitAddress(request);
    CPageDownloader page(job);
    const std::size_t slash = request.rfind('/');
    page.SetPage(slash == std::string::npos ? std::string() : request.substr(0, slash), request);
    std::size_t next = 1;
    if ((flags & 64) && next < lines.size())
        page.SetBase(lines[next++]);
    std::string link, out;
    for (; next < lines.size(); ++next) {
        link = lines[next];
        page.AdmitLink(link, out, ((parts >> (next % 8)) & 1) != 0);
    }

    for (std::size_t i = 0; i < job.Addresses().size(); ++i)
        CreateLocalFile(job, job.Addresses()[i], layout);

    PG_FUZZ_CHECK(::nftw(layout.site.c_str(), CheckEntry, 16, FTW_PHYS) == 0);
    ::nftw(layout.site.c_str(), RemoveBelow, 16, FTW_DEPTH | FTW_PHYS);
    PG_FUZZ_CHECK(Names(layout.site).empty());
    return 0;
}
