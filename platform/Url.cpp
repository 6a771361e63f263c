#include "platform/Url.h"

#include "platform/Text.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

namespace pg {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a parsed address, "" when it is absent.
std::string Part(CURLU* u, CURLUPart what) {
    char* text = nullptr;
    if (curl_url_get(u, what, &text, 0) != CURLUE_OK || !text)
        return {};
    std::string s(text);
    curl_free(text);
    return s;
}

// Length of a leading "scheme:" (without the colon), 0 when there is none.
std::size_t SchemeLength(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return 0;
    std::size_t i = 1;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return i < url.size() && url[i] == ':' ? i : 0;
}

// True when what follows "name:" is a port: digits up to the path, query,
// fragment or end ("localhost:8080/x" is a host and port, not a scheme).
bool IsPortAfter(std::string_view url, std::size_t colon) {
    std::size_t i = colon + 1;
    std::size_t digits = 0;
    while (i < url.size() && std::isdigit(static_cast<unsigned char>(url[i]))) {
        ++i;
        ++digits;
    }
    return digits > 0 && (i == url.size() || url[i] == '/' || url[i] == '?' || url[i] == '#');
}

// One reading of an absolute address by libcurl, into its parts.
bool ReadOnce(const std::string& text, CParsedUrl& parsed) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u)
        return false;
    // Pages hold addresses with spaces and other raw characters: take them
    // as written; the request escapes them when it is sent.
    unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK)
        return false;

    parsed.service = Part(u.get(), CURLUPART_SCHEME);
    AsciiLowerInPlace(parsed.service);
    parsed.server = Part(u.get(), CURLUPART_HOST);
    if (parsed.server.size() > 2 && parsed.server.front() == '[' && parsed.server.back() == ']')
        parsed.server = parsed.server.substr(1, parsed.server.size() - 2);
    if (parsed.server.empty())
        return false;
    std::string port = Part(u.get(), CURLUPART_PORT);
    if (!port.empty()) {
        parsed.port = std::atoi(port.c_str());
        if (parsed.port <= 0)
            return false; // nothing listens on port 0
    } else {
        parsed.port = DefaultPort(parsed.service);
    }
    parsed.object = Part(u.get(), CURLUPART_PATH);
    if (parsed.object.empty() || parsed.object.front() != '/')
        parsed.object.insert(parsed.object.begin(), '/');
    std::string query = Part(u.get(), CURLUPART_QUERY);
    if (!query.empty())
        parsed.object += "?" + query;
    return true;
}

// The address as the fetch hands it to libcurl: written back from its parts.
std::string WriteBack(const CParsedUrl& parsed) {
    std::string text;
    AppendOrigin(text, parsed.service, parsed.server, parsed.port, EPortShown::Always);
    text += parsed.object;
    return text;
}

bool SameParts(const CParsedUrl& a, const CParsedUrl& b) {
    return a.service == b.service && a.server == b.server && a.port == b.port &&
           a.object == b.object;
}

} // namespace

void AppendOrigin(std::string& out, std::string_view scheme, std::string_view host, int port,
                  EPortShown shown) {
    out += scheme;
    out += "://";
    const bool literal = host.find(':') != std::string_view::npos;
    if (literal)
        out += '[';
    out += host;
    if (literal)
        out += ']';
    if (shown == EPortShown::Always || (port > 0 && port != DefaultPort(scheme))) {
        out += ':';
        out += std::to_string(port);
    }
}

bool ParseUrl(std::string_view url, CParsedUrl& out) {
    if (url.empty() || url.find('\0') != std::string_view::npos)
        return false;
    // libcurl would take "http:/x" and "http:///x" as the host "x", and an
    // address without a scheme as https: only "scheme://host" is absolute
    // here, and everything without a scheme is http.
    std::string text;
    std::size_t scheme = SchemeLength(url);
    if (scheme > 0 && url.substr(scheme, 3) == "://") {
        if (url.size() == scheme + 3 || url[scheme + 3] == '/')
            return false;
        text.assign(url);
    } else if (scheme > 0 && !IsPortAfter(url, scheme)) {
        return false; // "mailto:", "javascript:", "http:/x": no host
    } else {
        text = "http://";
        text.append(url);
    }
    CParsedUrl parsed;
    if (!ReadOnce(text, parsed))
        return false;
    // libcurl decodes %XX in a host: a '%' left after that ("%2561") would be
    // decoded again on every reading, and names no host anyway.
    if (parsed.server.find('%') != std::string::npos)
        return false;
    // libcurl reads some hosts differently once they are written back: "%33"
    // is the host "3", and "3" is the IPv4 address 0.0.0.3. The fetch hands
    // libcurl the written-back address, so the parts are those of that
    // reading, taken once it no longer changes; an address that keeps
    // changing is refused.
    for (int round = 0;; ++round) {
        CParsedUrl again;
        if (!ReadOnce(WriteBack(parsed), again))
            return false;
        if (SameParts(again, parsed))
            break;
        if (round == 3)
            return false;
        parsed = std::move(again);
    }
    out = std::move(parsed);
    return true;
}

} // namespace pg
