#pragma once
// Small helpers for site addresses and local names: the pieces that
// admission, the path mapping and the fetch must compute the same way.
//
// An address is site-relative ("docs/a.asp?id=3#top"). A local name is the
// file an address is saved under, relative to the site folder, '/' between
// components, never "." or ".." and never a leading '/'.

#include <string>
#include <string_view>

namespace pg::sitepath {

// The text before the last '/', "" when there is none.
std::string_view DirOf(std::string_view path);
// Length of the path part: the text before the first '?' or '#'.
std::size_t PathEnd(std::string_view address);

// Resolves "." and ".." in the path part of address the way a browser does,
// dropping whatever would climb above the root, and removes leading '/'.
// The query and fragment are left alone. work is scratch space.
void NormalizeAddress(std::string& address, std::string& work);

// Whether address names a page by its own look: its last segment has no
// extension, or ".htm", ".html" or a server page's (asp, php, jsp, cgi...).
bool IsPageAddress(std::string_view address);

// The local name of address, decided by the address alone, so that a link
// and the file saved for it always agree. The fragment (from the first '#')
// is no part of it and is returned in fragment. Directory components are
// kept as written ("." and ".." resolved away); the file name has ':*"<>|'
// left out and %XX escapes decoded (except those that stand for '/', '\' or
// a zero byte). A folder's address ("docs/", "") is its "index.htm". A page
// address gets ".htm" unless it ends in ".htm" or ".html", after its query
// as ";query" ("page.asp;id=3.htm"); any other file keeps its extension at
// the end ("style;v=3.css"). A '/' in a query is written "%2F". False when
// the result cannot be a file here: an empty, "." or ".." file name, a
// component over 255 bytes, or more than 259 characters. A name the
// program keeps for itself (IsReservedName) gets a '_' at its end.
// Whether file, a file name, is one the program's own files take: one
// ending in ".pgpart" (a piece being written) anywhere, and at the top of
// the site folder (topLevel) "project.cfg", its temporary, "pagegatherer.log"
// and "pagegatherer.lock".
bool IsReservedName(std::string_view file, bool topLevel);

bool LocalName(std::string_view address, std::string& name, std::string& fragment);

// The page's folders from its directory on the site (the page's address up
// to its last '/'). baseDir: where the page's relative links resolve, as an
// address (query and fragment do not count as directories). savedFolder:
// the folder of the page's local name.
void BaseDir(std::string_view pageDir, std::string& baseDir, std::string& work);
void SavedFolder(std::string_view pageDir, std::string& savedFolder);

// Appends the link text that leads from a page saved in folder to the local
// name: the relative path, escaped so that a browser reading it lands on
// exactly that file.
void AppendRelativeLink(std::string& out, std::string_view folder, std::string_view name);
// The same, always climbing to the site folder first ("../../name").
void AppendFromRoot(std::string& out, std::string_view folder, std::string_view name);
// Appends text to a link: blanks, control bytes, quotes and angle brackets
// are %XX-escaped; the rest (a fragment, an address) stays as it is. Quoting
// for the page or stylesheet it goes into is the writer's business.
void AppendLinkText(std::string& out, std::string_view text);

// For an absolute "http://" or "https://" address whose authority is a
// plain host name with at most a ":port": appends the host's folder name
// and the rest of the address as written (the path of its local file below
// the page's folder) and returns true. The folder is named as the site
// folder is: the host, then "_" and the port when it is not the scheme's
// own, so that two servers on one host never share a file. False for
// anything else (user names, bracketed or odd hosts, "." or ".." in the
// path), which is not taken.
bool AppendOtherHostPath(std::string& out, std::string_view absolute);

// Resolves "." and ".." in the path of an absolute address as a browser
// does (and as the server will read it), the authority, query and fragment
// left as written. work is scratch space.
void NormalizeAbsolute(std::string& absolute, std::string& work);

// One page, one file: a folder's address and its index file ("dir/",
// "dir/index.html", "dir/index.htm", the name in any case) are taken for
// one document, the one the usual servers give for the folder's address.
// They share one entry of the list (the folder's address, so one request)
// and one local name (the folder's "index.htm", the name the view opens
// for the start page). Only without a query: a query may make the server
// answer otherwise. Removes the index file's name from address (a site
// address, maybe with a fragment) and returns true when it names one.
bool FoldIndexFile(std::string& address);

} // namespace pg::sitepath
