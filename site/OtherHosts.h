#pragma once
// The one rule for taking a file of another host: the same for a page's
// link and for a redirect that leads there.

#include <string_view>

namespace pg {

// Whether the copy takes the file at absolute, an "http://" or "https://"
// address on another host. Only when other hosts' files are taken at all
// (allowed), and only a page part, or an image by the ending of kindText
// (".jpg", ".gif", ".bmp"): a page's link is judged by its address up to
// the fragment, a redirect's target by its path. And only an address whose
// host and path can be a local name (sitepath::AppendOtherHostPath).
bool TakesOtherHostFile(bool allowed, std::string_view absolute, std::string_view kindText,
                        bool part);

} // namespace pg
