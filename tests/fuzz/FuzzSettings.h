#pragma once
// The settings a page fuzzer's flag byte chooses, shared so that the
// admission and page-writer fuzzers read their seeds' flags alike.

#include "config/CrawlSettings.h"

namespace pg {

// Bits 0-3 of flags: image, diff root, page parts off, same directory.
inline CCrawlSettings FuzzSettings(unsigned flags) {
    CCrawlSettings settings;
    settings.image = flags & 1;
    settings.diffRoot = (flags >> 1) & 1;
    settings.requisites = ((flags >> 2) & 1) ^ 1;
    settings.level = (flags >> 3) & 1;
    return settings;
}

} // namespace pg
