// Any bytes as an HTML page or a stylesheet, through the whole writer:
// tokenizing, admission, local names and the rewritten copy. Every address
// that reaches the list is free of control bytes and has a local name inside
// the site folder, a copy that admitted nothing and has no <base> is the
// page byte for byte, and so is the page rewritten with its own references.

#include "FuzzCheck.h"
#include "FuzzSettings.h"

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "page/PageReferences.h"
#include "site/SitePath.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace pg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kFuzzMaxInput)
        return 0;
    // The first byte picks the settings and the kind of body.
    const unsigned flags = data[0];
    std::vector<char> body(data + 1, data + size);
    body.push_back('\0');

    CDownloadJob job;
    job.SetSite("http", "example.com", 80);
    job.UseSettings(FuzzSettings(flags));

    static std::FILE* out = std::tmpfile();
    PG_FUZZ_CHECK(out != nullptr);
    std::rewind(out);

    CPageDownloader d(job);
    const std::string folder = (flags & 16) ? "docs/a" : "";
    d.SetPage(folder, folder + "/page.php?x=1");
    const CPageDownloader::EBody kind =
        (flags & 32) ? CPageDownloader::EBody::Css : CPageDownloader::EBody::Html;
    d.SetBody(kind);
    d.WritePageTo(out, body.data(), static_cast<std::int64_t>(body.size()));
    std::fflush(out);
    const long written = std::ftell(out);

    std::string name, fragment;
    for (const std::string& address : job.Addresses()) {
        const std::size_t marker = address.find(kOtherHostMarker);
        for (std::size_t i = 0; i < address.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(address[i]);
            PG_FUZZ_CHECK(i == marker || (c >= 0x20 && c != 0x7F));
        }
        PG_FUZZ_CHECK(address.find('#', marker == std::string::npos ? 0 : marker) ==
                      std::string::npos);
        if (marker != std::string::npos)
            continue;
        if (!sitepath::LocalName(address, name, fragment))
            continue;
        PG_FUZZ_CHECK(!name.empty() && name.front() != '/' && name.size() <= kMaxName);
        PG_FUZZ_CHECK(("/" + name + "/").find("/../") == std::string::npos);
    }

    const std::string_view page(body.data(), body.size() - 1);
    std::string folded(page);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (job.Addresses().empty() && folded.find("base") == std::string::npos) {
        std::string copy(static_cast<std::size_t>(written), '\0');
        std::rewind(out);
        PG_FUZZ_CHECK(std::fread(copy.data(), 1, copy.size(), out) == copy.size());
        // Refused links may be rewritten only to their absolute form.
        if (!job.Settings().level)
            PG_FUZZ_CHECK(copy == page);
    }

    // Found and given back as they are, the references rewrite nothing: their
    // places lie inside the page, in order, and the pieces between them are
    // the page's own.
    const std::vector<html::CReference> refs =
        kind == CPageDownloader::EBody::Css
            ? html::CssReferences(page, html::ERefRole::Part)
            : html::HtmlReferences(page,
                                   {job.Settings().requisites != 0, job.Settings().image != 0});
    std::vector<std::string> same;
    for (const html::CReference& ref : refs) {
        PG_FUZZ_CHECK(ref.begin <= ref.end && ref.end <= page.size());
        same.push_back(ref.role == html::ERefRole::Base
                           ? std::string(page.substr(ref.begin, ref.end - ref.begin))
                           : ref.address);
    }
    PG_FUZZ_CHECK(html::Rewrite(page, refs, same) == page);
    return 0;
}
