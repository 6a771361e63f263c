#pragma once
// The limits and markers that admission, the path mapping, the page writer
// and the fetch must agree on.

#include <cstddef>

namespace pg {

// Marks an address-list entry that holds another site's file: the page's
// directory and '/', this byte, then the absolute address (see AdmitLink).
constexpr char kOtherHostMarker = '\x01';
// Longest address, local name or link text; longer ones are not handled.
constexpr std::size_t kMaxName = 259;
// Longest link value handled, and longest text that replaces one.
constexpr std::size_t kMaxValue = 4160;
// Longest component of a local name: what a Linux file system takes.
constexpr std::size_t kMaxComponent = 255;

} // namespace pg
