#pragma once
// What one link of a page is to the copy, from values alone: the settings,
// the page it is found on and the link itself give a verdict, the address
// the list would hold and the text that replaces the link in the saved
// page. Whether the list takes the address (known already, refused by the
// rules, past the depth) is the job's business, under its lock.

#include <string>
#include <string_view>

#include "site/LocalName.h"

namespace pg {

class CRobotsRules;

// A link's verdict.
enum ELinkVerdict : int {
    kLinkAdmitted = 0,     // a file of the copy: to be listed, the link rewritten
    kLinkOtherSite = 1,    // another site's, or found on a page of another site
    kLinkNoFetch = 2,      // mail, "www." and every scheme but http and https
    kLinkUnusable = 3,     // over the length limits, a control byte, or no local file
    kLinkPageItself = 4,   // a fragment only, or empty
    kLinkNotTaken = 5,     // (resolution only) another site's link the copy does not take
    kLinkOutsideLevel = 7, // refused by the directory level
};

// The page a link is found on, and the settings that judge its links.
struct CLinkPage {
    CSiteOrigin site;
    bool takeOtherHosts = false; // other hosts' images and page parts
    bool sameDirectory = false;  // the directory level "same directory"
    // The page's folders (from its <base> on the site, when it has one).
    CLinkSource folders;
    // The address whose query a link of only a query replaces: the page's
    // <base> on the site, else the page's own address.
    std::string_view queryBase;
    // Another site's <base> of the page: its relative links are that site's.
    // For another host's stylesheet, its own absolute address.
    std::string_view foreignBase;
    // Another host's stylesheet: the other-host files it names go below
    // otherHostFolder, the folder its own list entry lies below (that of
    // the page that took it), beside it; folders.savedFolder is where the
    // stylesheet itself is saved.
    bool otherHostSheet = false;
    std::string_view otherHostFolder;
    // The site's robots.txt rules, null when none are obeyed or known.
    const CRobotsRules* robots = nullptr;
};

// What a link's resolution found out besides the address.
struct CResolved {
    bool fromRoot = false;  // written from the site's root (or absolute on the site)
    bool otherHost = false; // another host's file, in the list's joined form
};

// Working buffers, kept by the caller so that a page's links cost no
// allocation each.
struct CLinkWork {
    std::string work, text;
    localname::CScratch names;
};

// Turns link into a site address: kLinkAdmitted with link normalised
// (fragment kept) and how set; kLinkNotTaken for another site's link that
// is not taken (link then absolute, and out too below another site's
// <base>); kLinkNoFetch, kLinkPageItself or kLinkUnusable, out unchanged.
// part: the link is a page part, which the other-host rule takes.
ELinkVerdict ResolveLink(std::string& link, const CLinkPage& page, bool part, std::string& out,
                         CResolved& how, CLinkWork& work);

// The whole verdict on a link of page. out is the text that replaces it:
// the link unchanged except for kLinkAdmitted (the local file's text, or
// the absolute address when robots.txt keeps us from it) and
// kLinkOutsideLevel (the absolute address). For kLinkAdmitted link holds
// the address the list would hold: normalised, without its fragment.
ELinkVerdict JudgeLink(std::string& link, const CLinkPage& page, bool part, std::string& out,
                       CLinkWork& work);

} // namespace pg
