/*
 * Decides whether a run copies another host's file: other hosts must be allowed, the file must be
 * a page part or an image by its ending, and its address must make a local name.
 */
#include "site/OtherHosts.h"

#include "platform/Text.h"
#include "site/SitePath.h"

#include <string>

namespace pg {

bool TakesOtherHostFile(bool allowed, std::string_view absolute, std::string_view kindText,
                        bool part) {
    if (!allowed)
        return false;
    const bool image = EndsWithNoCase(kindText, ".jpg") || EndsWithNoCase(kindText, ".gif") ||
                       EndsWithNoCase(kindText, ".bmp");
    if (!part && !image)
        return false;
    std::string probe;
    return sitepath::AppendOtherHostPath(probe, absolute);
}

} // namespace pg
