/*
 * Derives local file names and link texts for addresses of the copy from the sitepath helpers.
 * Site addresses map straight through sitepath::LocalName. Other-host entries are split at
 * kOtherHostMarker: the part before it is kept as a base, and AppendOtherHostPath appends the
 * absolute address after it. LinkText combines these with the source page's saved folder into the
 * text that replaces a link, then appends the fragment.
 */
#include "site/LocalName.h"

#include "platform/Url.h"
#include "site/LinkLimits.h"
#include "site/SitePath.h"

namespace pg::localname {

bool FileName(std::string_view address, std::string& name) {
    // The fragment is dropped; only the name is returned, and it is cleared on failure.
    std::string fragment;
    if (sitepath::LocalName(address, name, fragment))
        return true;
    name.clear();
    return false;
}

bool OtherHostBase(std::string_view entry, std::string& base) {
    const std::size_t marker = entry.find(kOtherHostMarker);
    if (marker == std::string_view::npos)
        return false;
    base.assign(entry.substr(0, marker));
    return sitepath::AppendOtherHostPath(base, entry.substr(marker + 1));
}

bool OtherHostFolders(std::string_view entry, std::string& entryFolder, std::string& savedFolder) {
    std::string base;
    if (!OtherHostBase(entry, base) || !FileName(base, savedFolder))
        return false;
    // savedFolder is cut back to its directory part, the folder the file lies in.
    savedFolder.resize(sitepath::DirOf(savedFolder).size());
    entryFolder.assign(entry.substr(0, entry.find(kOtherHostMarker)));
    // A trailing '/' before the marker is dropped, so "dir/" followed by the marker gives "dir".
    if (!entryFolder.empty() && entryFolder.back() == '/')
        entryFolder.pop_back();
    return true;
}

ELevel SameDirectory(std::string_view address, std::string_view baseDir) {
    const std::string_view path = address.substr(0, sitepath::PathEnd(address));
    if (sitepath::DirOf(path) == baseDir)
        return ELevel::Inside;
    // An address with no '/' in its path is a file at the root.
    return path.find('/') != std::string_view::npos ? ELevel::OtherFolder : ELevel::RootFile;
}

void AbsoluteForm(const CSiteOrigin& site, std::string_view address, std::string& out) {
    out.clear();
    AppendOrigin(out, site.scheme, site.host, site.port, EPortShown::UnlessDefault);
    out += '/';
    sitepath::AppendLinkText(out, address);
}

bool LinkText(std::string_view address, const CLinkSource& source, bool fromRoot, bool otherHost,
              std::string& out, CScratch& scratch) {
    out.clear();
    if (otherHost) {
        if (!OtherHostBase(address, scratch.base) ||
            !sitepath::LocalName(scratch.base, scratch.name, scratch.fragment))
            return false;
        sitepath::AppendRelativeLink(out, source.savedFolder, scratch.name);
    } else {
        if (!sitepath::LocalName(address, scratch.name, scratch.fragment))
            return false;
        // Only a source page saved inside a folder gets a root-based link; from the root folder a
        // relative link is used.
        if (fromRoot && !source.savedFolder.empty())
            sitepath::AppendFromRoot(out, source.savedFolder, scratch.name);
        else
            sitepath::AppendRelativeLink(out, source.savedFolder, scratch.name);
    }
    sitepath::AppendLinkText(out, scratch.fragment);
    // A text of kMaxValue (4160) bytes or more is refused and left empty.
    if (out.size() >= kMaxValue) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace pg::localname
