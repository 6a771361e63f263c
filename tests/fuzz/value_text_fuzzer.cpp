// Any bytes as attribute text: written with each kind of quote it reads
// back as itself and stays one whole value in a tag; as a srcset or a
// refresh value every span found lies inside it.

#include "FuzzCheck.h"

#include "page/HtmlTokenizer.h"
#include "page/ValueText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace pg::html;

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kFuzzMaxInput)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string written, decoded, page;
    for (const char quote : {'\0', '"', '\''}) {
        written.clear();
        AppendAttribute(written, text, quote);
        DecodeAttribute(written, decoded);
        PG_FUZZ_CHECK(decoded == text);
        if (!quote && text.empty())
            continue;
        page = "<a href=";
        if (quote)
            page += quote;
        page += written;
        if (quote)
            page += quote;
        page += " b>";
        CHtmlTokenizer tokenizer(page);
        CTag tag;
        PG_FUZZ_CHECK(tokenizer.Next(tag));
        PG_FUZZ_CHECK(tag.attributes.size() == 2 && tag.attributes[0].rawValue == written);
    }
    DecodeAttribute(text, decoded); // whatever the bytes, no fault

    std::vector<CSpan> urls;
    SrcsetUrls(text, urls);
    std::size_t last = 0;
    for (const CSpan& u : urls) {
        PG_FUZZ_CHECK(last <= u.begin && u.begin < u.end && u.end <= size);
        PG_FUZZ_CHECK(text[u.begin] != ',' && text[u.end - 1] != ',');
        for (std::size_t i = u.begin; i < u.end; ++i)
            PG_FUZZ_CHECK(!IsSpace(text[i]));
        last = u.end;
    }
    CSpan refresh{0, 0};
    if (RefreshUrl(text, refresh))
        PG_FUZZ_CHECK(refresh.begin < refresh.end && refresh.end <= size);
    return 0;
}
