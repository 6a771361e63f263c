// Any bytes as an address: when it parses, the address written back from
// its parts ("service://server:port/object", an IPv6 server in brackets)
// parses to the same parts. Every other site's address the copier stores
// and fetches again goes through that round trip.

#include "FuzzCheck.h"

#include "platform/Url.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

using namespace pg;

namespace {

void Show(const char* label, const CParsedUrl& u) {
    std::fprintf(stderr, "%s: service \"%s\" server \"%s\" port %d object \"%s\"\n", label,
                 u.service.c_str(), u.server.c_str(), u.port, u.object.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Addresses are short; long ones only repeat the same paths.
    if (size > 4096)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CParsedUrl first;
    if (!ParseUrl(text, first))
        return 0;
    PG_FUZZ_CHECK(!first.service.empty() && !first.server.empty());
    PG_FUZZ_CHECK(first.port > 0 && first.port <= 65535);
    PG_FUZZ_CHECK(!first.object.empty() && first.object.front() == '/');

    std::string again = first.service + "://";
    const bool literal = first.server.find(':') != std::string::npos;
    again += literal ? "[" + first.server + "]" : first.server;
    again += ":" + std::to_string(first.port);
    again += first.object;
    CParsedUrl second;
    const bool parsed = ParseUrl(again, second);
    const bool same = parsed && second.service == first.service && second.server == first.server &&
                      second.port == first.port && second.object == first.object;
    if (!same) {
        std::fprintf(stderr, "written back as \"%s\"\n", again.c_str());
        Show("first", first);
        if (parsed)
            Show("then", second);
        else
            std::fprintf(stderr, "then: no address\n");
    }
    PG_FUZZ_CHECK(same);
    return 0;
}
