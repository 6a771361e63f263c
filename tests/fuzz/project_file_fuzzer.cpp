// Any bytes as a resume file: what loads from it is saved and loaded again,
// and the second list is the first: the count, and every address with its
// status byte and page-part flag, in order.

#include "FuzzCheck.h"
#include "FuzzDir.h"

#include "job/DownloadJob.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace pg;

namespace {

// Shows the first difference on the way out, so that a finding reads
// without a debugger.
void ReportDifference(const CDownloadJob& a, const CDownloadJob& b) {
    if (a.Count() != b.Count())
        std::fprintf(stderr, "count: %d, then %d\n", a.Count(), b.Count());
    if (a.Addresses().size() != b.Addresses().size())
        std::fprintf(stderr, "entries: %zu, then %zu\n", a.Addresses().size(),
                     b.Addresses().size());
    const std::size_t n = std::min(a.Addresses().size(), b.Addresses().size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a.Addresses()[i] == b.Addresses()[i] && a.Statuses()[i] == b.Statuses()[i] &&
            a.PartFlags()[i] == b.PartFlags()[i])
            continue;
        std::fprintf(stderr, "entry %zu: status %d part %d \"", i, a.Statuses()[i],
                     a.PartFlags()[i]);
        for (unsigned char c : a.Addresses()[i])
            std::fprintf(stderr, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
        std::fprintf(stderr, "\", then status %d part %d \"", b.Statuses()[i], b.PartFlags()[i]);
        for (unsigned char c : b.Addresses()[i])
            std::fprintf(stderr, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
        std::fprintf(stderr, "\"\n");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kFuzzMaxInput)
        return 0;
    // The resume file is written in the current directory.
    static const bool entered = ::chdir(pgfuzz::PrivateDir().c_str()) == 0;
    PG_FUZZ_CHECK(entered);

    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "r");
    PG_FUZZ_CHECK(in != nullptr);
    CDownloadJob first;
    first.LoadProject(in);
    std::fclose(in);
    PG_FUZZ_CHECK(first.Statuses().size() == first.Addresses().size());
    PG_FUZZ_CHECK(first.PartFlags().size() == first.Addresses().size());

    PG_FUZZ_CHECK(first.SaveProject() == ESaveResult::Ok);
    std::FILE* saved = std::fopen("project.cfg", "rb");
    PG_FUZZ_CHECK(saved != nullptr);
    CDownloadJob second;
    second.LoadProject(saved);
    std::fclose(saved);

    const bool same = first.Count() == second.Count() && first.Addresses() == second.Addresses() &&
                      first.Statuses() == second.Statuses() &&
                      first.PartFlags() == second.PartFlags();
    if (!same)
        ReportDifference(first, second);
    PG_FUZZ_CHECK(same);
    return 0;
}
