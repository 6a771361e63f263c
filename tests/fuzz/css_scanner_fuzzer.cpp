// Any bytes as a style sheet: every address found lies inside it, in
// order, between its quotes or parentheses, and an address written back
// into a url() is found again whole.

#include "FuzzCheck.h"

#include "page/CssScanner.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace pg::html;

// Each reference the scanner yields is checked against the sheet's bytes, then decoded, written
// back into a one-rule sheet of the same kind and quote, and scanned again; the rescan must find
// that one reference alone, with the same address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kFuzzMaxInput)
        return 0;
    const std::string_view css(reinterpret_cast<const char*>(data), size);
    CCssScanner scanner(css);
    CCssRef ref;
    std::size_t last = 0;
    std::string address, sheet, again;
    while (scanner.Next(ref)) {
        // The end offset points at the closing quote or parenthesis, so it stays below size;
        // comparing with last keeps the references in order and apart.
        PG_FUZZ_CHECK(last <= ref.begin && ref.begin <= ref.end && ref.end < size);
        // This makes the read of the character before begin stay inside the sheet.
        PG_FUZZ_CHECK(ref.begin > 0);
        if (ref.quote)
            PG_FUZZ_CHECK(css[ref.begin - 1] == ref.quote && css[ref.end] == ref.quote);
        else
            PG_FUZZ_CHECK(css[ref.begin - 1] == '(' || css[ref.begin - 1] == ' ' ||
                          css[ref.begin - 1] == '\t' || css[ref.begin - 1] == '\n' ||
                          css[ref.begin - 1] == '\r' || css[ref.begin - 1] == '\f');
        last = ref.end;
        DecodeCssValue(css.substr(ref.begin, ref.end - ref.begin), address);
        // The rebuilt sheet keeps the kind of reference so that isImport can be compared after the
        // rescan.
        sheet = ref.isImport ? "@import url(" : "p{background:url(";
        if (ref.quote)
            sheet += ref.quote;
        AppendCssValue(sheet, address, ref.quote);
        if (ref.quote)
            sheet += ref.quote;
        sheet += ")}";
        CCssScanner rescan(sheet);
        CCssRef found;
        PG_FUZZ_CHECK(rescan.Next(found));
        PG_FUZZ_CHECK(found.isImport == ref.isImport && found.quote == ref.quote);
        DecodeCssValue(std::string_view(sheet).substr(found.begin, found.end - found.begin), again);
        PG_FUZZ_CHECK(again == address);
        // A second reference would mean the written address spilled out of its url().
        PG_FUZZ_CHECK(!rescan.Next(found));
    }
    return 0;
}
