#include "platform/Url.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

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

} // namespace

bool ParseUrl(std::string_view url, CParsedUrl& out) {
    if (url.empty() || url.find('\0') != std::string_view::npos)
        return false;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u)
        return false;
    std::string text(url);
    // Pages hold addresses with spaces and other raw characters: take them
    // as written; the request escapes them when it is sent.
    unsigned flags = CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK)
        return false;

    CParsedUrl parsed;
    parsed.service = Part(u.get(), CURLUPART_SCHEME);
    for (char& c : parsed.service)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parsed.server = Part(u.get(), CURLUPART_HOST);
    if (parsed.server.size() > 2 && parsed.server.front() == '[' && parsed.server.back() == ']')
        parsed.server = parsed.server.substr(1, parsed.server.size() - 2);
    if (parsed.server.empty())
        return false;
    std::string port = Part(u.get(), CURLUPART_PORT);
    if (!port.empty())
        parsed.port = std::atoi(port.c_str());
    else
        parsed.port = parsed.service == "https" ? 443 : 80;
    parsed.object = Part(u.get(), CURLUPART_PATH);
    if (parsed.object.empty() || parsed.object.front() != '/')
        parsed.object.insert(parsed.object.begin(), '/');
    std::string query = Part(u.get(), CURLUPART_QUERY);
    if (!query.empty())
        parsed.object += "?" + query;
    out = std::move(parsed);
    return true;
}

} // namespace pg
