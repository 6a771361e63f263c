#pragma once
// Local names as values: the file an address is saved under, the text that
// replaces a link to it in a saved page, and the directory level's refusal.
// Nothing here touches the job, the network or the disk; the fetch makes
// the folders and the admission keeps the list.

#include <string>
#include <string_view>

namespace pg {

// The site being copied, as a refused address's absolute form names it.
struct CSiteOrigin {
    std::string_view scheme;
    std::string_view host;
    int port = 80;
};

// Where a page's links start from: its folder on the site (relative links
// resolve there) and the folder its saved copy lies in.
struct CLinkSource {
    std::string_view baseDir;
    std::string_view savedFolder;
};

namespace localname {

// The file an address is saved under, relative to the site folder: the
// address's own local name (sitepath::LocalName) without its fragment. The
// address is a site address, or the local base of another host's file.
// False when it gives no usable name.
bool FileName(std::string_view address, std::string& name);

// The local base of another host's file from its list entry (the page's
// folder, '/', kOtherHostMarker, then the absolute address): the folder,
// then the host's name and the address's path. False when the entry has no
// marker or its address cannot be a local name.
bool OtherHostBase(std::string_view entry, std::string& base);
// The folders of another host's file from its list entry: entryFolder, the
// folder before its marker (the page's that took it), and savedFolder, the
// folder its local file lies in. False when it has no local name.
bool OtherHostFolders(std::string_view entry, std::string& entryFolder, std::string& savedFolder);

// The directory level "same directory" keeps a page's links to the page's
// own folder on the site.
enum class ELevel {
    Inside,      // the link's folder is the page's
    OtherFolder, // another folder
    RootFile,    // a file of the site's root, from a page below it
};
// Where address (a normalised site address) lies to a page whose links
// resolve from baseDir; the query and fragment do not count.
ELevel SameDirectory(std::string_view address, std::string_view baseDir);

// out = address's absolute form on the site: what a saved page keeps for
// a link it does not copy.
void AbsoluteForm(const CSiteOrigin& site, std::string_view address, std::string& out);

// What a link text is computed from, kept by the caller so that the links
// of a page cost no allocation each.
struct CScratch {
    std::string base, name, fragment;
};
// out = the text that replaces a link to address in a page linking from
// source: the relative path from the saved page's folder to the address's
// file, then its fragment. fromRoot: the link was written from the site's
// root, and climbs to it first. otherHost: address is another host's list
// entry (see OtherHostBase). False, out empty, when no usable text results.
bool LinkText(std::string_view address, const CLinkSource& source, bool fromRoot, bool otherHost,
              std::string& out, CScratch& scratch);

} // namespace localname
} // namespace pg
