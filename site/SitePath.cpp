#include "site/SitePath.h"

#include "platform/Text.h"
#include "site/LinkLimits.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pg::sitepath {
namespace {

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void AppendEscaped(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Appends one component of a local name as link text: whatever a browser
// would read as a separator, query, fragment or escape, and whatever could
// end an attribute value or a CSS string, is escaped; bytes beyond ASCII too, so that the
// page's own encoding cannot change the file a link leads to.
void AppendComponent(std::string& out, std::string_view part) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(part[i]);
        switch (c) {
        case '%':
        case '?':
        case '#':
        case '\\':
        case '"':
        case '\'':
        case '<':
        case '>':
        case '`':
            AppendEscaped(out, c);
            break;
        default:
            if (c <= 0x20 || c >= 0x7F)
                AppendEscaped(out, c);
            else
                out += static_cast<char>(c);
        }
    }
}

// Appends the '/'-separated components of name, each escaped.
void AppendComponents(std::string& out, std::string_view name) {
    CPathComponents parts(name);
    std::string_view part;
    while (parts.Next(part)) {
        AppendComponent(out, part);
        if (!parts.AtLast())
            out += '/';
    }
}

// A relative link whose first segment holds ':' would be read as a scheme.
void GuardScheme(std::string& out, std::size_t start) {
    const std::size_t end = std::min(out.find('/', start), out.size());
    if (std::memchr(out.data() + start, ':', end - start))
        out.insert(start, "./");
}

// Removes the last component of a name built as "a/b/c/" (or "a/b/c").
void PopComponent(std::string& name, std::size_t floor) {
    if (name.size() > floor && name.back() == '/')
        name.pop_back();
    const std::size_t slash = name.rfind('/');
    name.resize(slash == std::string::npos || slash < floor ? floor : slash + 1);
}

// Appends the directory components of dir to name, each followed by '/'.
// Directories keep their names as written; only what would leave the site
// folder or name nothing is resolved away. Past the first '?' the text is
// a query, not a path: "." and ".." there are names like any other, kept
// as their escaped forms, so that a query cannot make one address's file
// land on another's. False for a component too long for a file name.
bool AppendDirectories(std::string& name, std::string_view dir) {
    const std::size_t query = dir.find('?');
    CPathComponents parts(dir);
    std::string_view component;
    while (parts.Next(component)) {
        const bool inQuery = query != std::string_view::npos && parts.Offset() > query;
        if (component.empty())
            continue;
        if (component == "." || component == "..") {
            if (inQuery) {
                name += component == "." ? "%2E/" : "%2E%2E/";
            } else if (component == "..") {
                PopComponent(name, 0);
            }
            continue;
        }
        if (component.size() > kMaxComponent)
            return false;
        name += component;
        name += '/';
    }
    return true;
}

// Whether a '/'-separated path has a "." or ".." segment.
bool HasDotSegment(std::string_view path) {
    CPathComponents segments(path);
    std::string_view segment;
    while (segments.Next(segment))
        if (segment == "." || segment == "..")
            return true;
    return false;
}

// A folder's index file, whose document is the folder's (FoldIndexFile).
bool IsIndexFile(std::string_view file) {
    return EqualsNoCase(file, "index.html") || EqualsNoCase(file, "index.htm");
}

} // namespace

std::string_view DirOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::size_t PathEnd(std::string_view address) {
    return std::min(address.find_first_of("?#"), address.size());
}

void NormalizeAddress(std::string& address, std::string& work) {
    const std::size_t pathEnd = PathEnd(address);
    const std::string_view path(address.data(), pathEnd);
    work.clear();
    CPathComponents segments(path);
    std::string_view segment;
    while (segments.Next(segment)) {
        if (segment == "..")
            PopComponent(work, 0);
        else if (segment != ".") {
            work += segment;
            if (!segments.AtLast())
                work += '/';
        }
    }
    // An address on the site never begins with '/': the root is "".
    const std::size_t lead = std::min(work.find_first_not_of('/'), work.size());
    work.erase(0, lead);
    work.append(address, pathEnd, std::string::npos);
    address.swap(work);
}

namespace {

// Extensions of addresses that a server turns into a page: saved with
// ".htm" added, so that a browser opens the copy as a page.
constexpr std::array<std::string_view, 18> kServerPages = {
    "asp", "aspx", "php", "php3", "php4",  "php5", "phtml", "jsp",    "jspx",
    "cgi", "pl",   "cfm", "cfml", "shtml", "shtm", "do",    "action", "nsf"};

// The extension of a file name: the text after its last '.', when that is
// one to eight letters and digits with a letter among them ("v1.2" has none).
std::string_view ExtensionOf(std::string_view file) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file.size() - dot - 1 > 8)
        return {};
    const std::string_view ext = file.substr(dot + 1);
    bool letter = false;
    for (char c : ext) {
        if (!IsAlnum(c))
            return {};
        letter = letter || !(c >= '0' && c <= '9');
    }
    return letter ? ext : std::string_view();
}

// Appends part to name as a file name's characters: '?' becomes ';', the
// characters :*"<>| are left out, and with slashAsEscape a '/' (only found
// in a query) is written "%2F", so that a query never makes folders.
void AppendFileChars(std::string& name, std::string_view part, bool slashAsEscape) {
    for (char c : part) {
        if (c == '?')
            name += ';';
        else if (c == '/' && slashAsEscape)
            name += "%2F";
        else if (!std::strchr(":*\"<>|", c))
            name += c;
    }
}

// Decodes the %XX escapes of name from position from on, in place; escapes
// that stand for '/', '\' or a zero byte stay as written. The write position
// never passes the read position.
void DecodeEscapes(std::string& name, std::size_t from) {
    std::size_t w = from;
    for (std::size_t r = from; r < name.size();) {
        if (name[r] == '%' && r + 2 < name.size()) {
            const unsigned char byte = HexPairToByte(&name[r + 1]);
            if (byte != '/' && byte != '\\' && byte != 0) {
                name[w++] = static_cast<char>(byte);
                r += 3;
                continue;
            }
            name[w++] = name[r++];
            name[w++] = name[r++];
            name[w++] = name[r++];
            continue;
        }
        name[w++] = name[r++];
    }
    name.resize(w);
}

} // namespace

bool IsReservedName(std::string_view file, bool topLevel) {
    if (EndsWithNoCase(file, ".pgpart"))
        return true;
    if (!topLevel)
        return false;
    for (std::string_view own :
         {"project.cfg", "project.cfg.tmp", "pagegatherer.log", "pagegatherer.lock"})
        if (file == own)
            return true;
    return false;
}

bool IsPageAddress(std::string_view address) {
    const std::string_view path = address.substr(0, PathEnd(address));
    const std::size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view ext = ExtensionOf(file);
    if (ext.empty())
        return true;
    for (std::string_view page : {std::string_view("htm"), std::string_view("html")})
        if (EqualsNoCase(ext, page))
            return true;
    for (std::string_view page : kServerPages)
        if (EqualsNoCase(ext, page))
            return true;
    return false;
}

bool LocalName(std::string_view address, std::string& name, std::string& fragment) {
    name.clear();
    fragment.clear();
    if (address.find('\0') != std::string_view::npos)
        return false;
    const std::size_t hash = address.find('#');
    if (hash != std::string_view::npos) {
        fragment.assign(address.substr(hash));
        address = address.substr(0, hash);
    }
    const std::size_t queryAt = address.find('?');
    const std::string_view path = address.substr(0, queryAt);
    const bool hasQuery = queryAt != std::string_view::npos;
    const std::string_view query = hasQuery ? address.substr(queryAt + 1) : std::string_view();

    const std::size_t slash = path.rfind('/');
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!AppendDirectories(name, dir))
        return false;

    // A folder's address is its "index.htm": never a hidden ".htm". Its
    // index file is the same page (FoldIndexFile), saved there too.
    if (!hasQuery && IsIndexFile(file))
        file = std::string_view();
    const bool folder = file.empty();
    if (folder)
        file = "index";
    const std::size_t fileStart = name.size();
    const bool page = folder || IsPageAddress(file);
    const std::string_view ext = page ? std::string_view() : ExtensionOf(file);
    if (hasQuery && !page) {
        // "style.css?v=3" is "style;v=3.css": the type stays at the end.
        AppendFileChars(name, file.substr(0, file.size() - ext.size() - 1), false);
        name += ';';
        AppendFileChars(name, query, true);
        DecodeEscapes(name, fileStart);
        name += '.';
        name += ext;
    } else {
        AppendFileChars(name, file, false);
        if (hasQuery) {
            name += ';';
            AppendFileChars(name, query, true);
        }
        DecodeEscapes(name, fileStart);
        if (page && !EndsWithNoCase(name, ".htm") && !EndsWithNoCase(name, ".html"))
            name += ".htm";
    }

    // The site folder holds files of the program's own, and a run removes
    // what looks like a piece a killed run left: a site's file never takes
    // such a name, or the two would overwrite or remove each other.
    if (IsReservedName(std::string_view(name).substr(fileStart), fileStart == 0))
        name += '_';
    const std::string_view fileName = std::string_view(name).substr(fileStart);
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.size() > kMaxComponent || name.size() > kMaxName)
        return false;
    return true;
}

void BaseDir(std::string_view pageDir, std::string& baseDir, std::string& work) {
    const std::size_t cut = PathEnd(pageDir);
    baseDir.assign(cut < pageDir.size() ? DirOf(pageDir.substr(0, cut)) : pageDir);
    NormalizeAddress(baseDir, work);
    while (!baseDir.empty() && baseDir.back() == '/')
        baseDir.pop_back();
}

void SavedFolder(std::string_view pageDir, std::string& savedFolder) {
    // A '/' in a query or fragment makes no folder of the local name.
    const std::size_t cut = PathEnd(pageDir);
    const std::string_view dir = cut < pageDir.size() ? DirOf(pageDir.substr(0, cut)) : pageDir;
    savedFolder.clear();
    AppendDirectories(savedFolder, dir);
    if (!savedFolder.empty())
        savedFolder.pop_back();
}

void AppendRelativeLink(std::string& out, std::string_view folder, std::string_view name) {
    const std::size_t start = out.size();
    // Skip the components that folder and name share.
    std::size_t f = 0, n = 0;
    while (f < folder.size()) {
        const std::size_t fEnd = std::min(folder.find('/', f), folder.size());
        const std::size_t nEnd = name.find('/', n);
        if (nEnd == std::string_view::npos ||
            folder.substr(f, fEnd - f) != name.substr(n, nEnd - n))
            break;
        f = fEnd + 1;
        n = nEnd + 1;
    }
    if (f < folder.size()) {
        out += "../";
        for (std::size_t i = f; i < folder.size(); ++i)
            if (folder[i] == '/')
                out += "../";
    }
    AppendComponents(out, name.substr(std::min(n, name.size())));
    GuardScheme(out, start);
}

void AppendFromRoot(std::string& out, std::string_view folder, std::string_view name) {
    const std::size_t start = out.size();
    if (!folder.empty()) {
        out += "../";
        for (char c : folder)
            if (c == '/')
                out += "../";
    }
    AppendComponents(out, name);
    GuardScheme(out, start);
}

void AppendLinkText(std::string& out, std::string_view text) {
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>')
            AppendEscaped(out, c);
        else
            out += ch;
    }
}

bool AppendOtherHostPath(std::string& out, std::string_view absolute) {
    const std::size_t scheme = absolute.find("://");
    if (scheme == std::string_view::npos)
        return false;
    const std::string_view rest = absolute.substr(scheme + 3);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty() || host.size() > kMaxComponent)
        return false;
    for (char c : host)
        if (!IsAlnum(c) && c != '.' && c != '-' && c != '_')
            return false;
    if (host.find_first_not_of('.') == std::string_view::npos)
        return false; // "." or "..": no folder name
    int port = 0;
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        for (char c : digits)
            port = port * 10 + (c - '0');
    }
    // A path that climbs would put the file over one of the site's own.
    const std::string_view path = rest.substr(authorityEnd, PathEnd(rest.substr(authorityEnd)));
    if (HasDotSegment(path))
        return false;
    out += host;
    const int schemePort = EqualsNoCase(absolute.substr(0, scheme), "https") ? 443 : 80;
    if (colon != std::string_view::npos && port != schemePort) {
        out += '_';
        out += std::to_string(port);
    }
    out += rest.substr(authorityEnd);
    return true;
}

void NormalizeAbsolute(std::string& absolute, std::string& work) {
    const std::size_t scheme = absolute.find("://");
    if (scheme == std::string::npos)
        return;
    const std::size_t pathAt = absolute.find_first_of("/?#", scheme + 3);
    if (pathAt == std::string::npos || absolute[pathAt] != '/')
        return;
    const std::string_view rest = std::string_view(absolute).substr(pathAt);
    // Only a path with such a segment changes: "//" and the like are the
    // server's to read.
    if (!HasDotSegment(rest.substr(0, PathEnd(rest))))
        return;
    std::string path(rest);
    NormalizeAddress(path, work);
    absolute.resize(pathAt + 1);
    absolute += path;
}

bool FoldIndexFile(std::string& address) {
    const std::size_t pathEnd = PathEnd(address);
    if (pathEnd < address.size() && address[pathEnd] == '?')
        return false;
    const std::size_t slash = std::string_view(address).substr(0, pathEnd).rfind('/');
    const std::size_t fileAt = slash == std::string::npos ? 0 : slash + 1;
    if (!IsIndexFile(std::string_view(address).substr(fileAt, pathEnd - fileAt)))
        return false;
    address.erase(fileAt, pathEnd - fileAt);
    return true;
}

} // namespace pg::sitepath
