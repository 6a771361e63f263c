#pragma once
// Splitting an absolute address into its parts (over libcurl's URL API).

#include <string>
#include <string_view>

namespace pg {

struct CParsedUrl {
    std::string service; // the scheme in lower case: "http", "https", ...
    std::string server;  // host as libcurl reads it: escapes decoded, IPv4 numbers dotted; no
                         // brackets, no port
    int port = 0;        // the explicit port, else 80 for http and 443 for https
    std::string object;  // path with any query, always beginning with '/'; no fragment
};

// Returns true and fills out on success; false when the text is no address
// with a host. An address without a scheme is taken as "http://".
bool ParseUrl(std::string_view url, CParsedUrl& out);

// The port a scheme (in lower case) means when an address names none.
constexpr int DefaultPort(std::string_view scheme) {
    return scheme == "https" ? 443 : 80;
}

// Appends "scheme://host:port", an IPv6 host (one holding ':') in brackets.
// UnlessDefault leaves the port out when it is 0 or the scheme's default:
// the form a browser shows; Always keeps records comparable.
enum class EPortShown { Always, UnlessDefault };
void AppendOrigin(std::string& out, std::string_view scheme, std::string_view host, int port,
                  EPortShown shown);

} // namespace pg
