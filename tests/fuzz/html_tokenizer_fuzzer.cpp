// Any bytes as a page: every tag reported lies inside the page, in order,
// with offsets that slice out exactly what it says, and every attribute
// value written back reads as the same text.

#include "FuzzCheck.h"

#include "page/HtmlTokenizer.h"
#include "page/ValueText.h"
#include "platform/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace pg::html;

// Every tag is walked once, its offsets and views checked against the page, and every attribute
// value is run through decode, write and decode again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kFuzzMaxInput)
        return 0;
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    CHtmlTokenizer tokenizer(page);
    CTag tag;
    std::size_t last = 0;
    std::size_t count = 0;
    std::string decoded, written, again;
    while (tokenizer.Next(tag)) {
        // Each tag spans at least one byte, so more tags than bytes means Next is reporting
        // without moving on.
        PG_FUZZ_CHECK(++count <= size);
        PG_FUZZ_CHECK(last <= tag.begin && tag.begin < tag.end && tag.end <= size);
        PG_FUZZ_CHECK(page[tag.begin] == '<' && page[tag.end - 1] == '>');
        PG_FUZZ_CHECK(!tag.name.empty());
        // The name views the page itself, just after "<" or "</".
        PG_FUZZ_CHECK(tag.name.data() == page.data() + tag.begin + (tag.isEnd ? 2 : 1));
        std::size_t previous = tag.begin;
        for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
            const CAttribute& a = tag.attributes[i];
            PG_FUZZ_CHECK(!a.name.empty());
            // previous starts at the tag's begin and then moves to each value's end, so each name
            // must lie after the attribute before it.
            PG_FUZZ_CHECK(a.name.data() > page.data() + previous);
            PG_FUZZ_CHECK(a.name.data() + a.name.size() <= page.data() + a.valueBegin);
            PG_FUZZ_CHECK(a.valueBegin <= a.valueEnd && a.valueEnd < tag.end);
            PG_FUZZ_CHECK(page.substr(a.valueBegin, a.valueEnd - a.valueBegin) == a.rawValue);
            if (a.quote) {
                // A quoted value sits between two copies of its quote, and no such quote is inside
                // it.
                PG_FUZZ_CHECK(a.hasValue && page[a.valueBegin - 1] == a.quote &&
                              page[a.valueEnd] == a.quote);
                PG_FUZZ_CHECK(a.rawValue.find(a.quote) == std::string_view::npos);
            }
            if (!a.hasValue)
                PG_FUZZ_CHECK(a.valueBegin == a.valueEnd);
            previous = a.valueEnd;
            // An earlier name equal to this one ignoring case would mean a duplicate was kept, and
            // Find could then return that earlier one.
            for (std::size_t j = 0; j < i; ++j)
                PG_FUZZ_CHECK(!pg::EqualsNoCase(tag.attributes[j].name, a.name));
            PG_FUZZ_CHECK(tag.Find(a.name) == &a);
            DecodeAttribute(a.rawValue, decoded);
            written.clear();
            AppendAttribute(written, decoded, a.quote);
            DecodeAttribute(written, again);
            // The written text only has to decode to the same value, not match rawValue byte for
            // byte.
            PG_FUZZ_CHECK(again == decoded);
        }
        last = tag.end;
        // A tag with raw text has its body start right at the tag's end; last moves past the body,
        // so the next tag must begin after it.
        if (tag.hasRaw) {
            PG_FUZZ_CHECK(!tag.isEnd && tag.rawBegin == tag.end);
            PG_FUZZ_CHECK(tag.rawBegin <= tag.rawEnd && tag.rawEnd <= size);
            last = tag.rawEnd;
        }
    }
    // Once the tags are done, Next must go on returning false.
    PG_FUZZ_CHECK(!tokenizer.Next(tag));
    return 0;
}
