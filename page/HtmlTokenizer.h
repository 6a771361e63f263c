#pragma once
// Finding the tags of a page the way a browser's tokenizer finds them, so
// that the links we rewrite are exactly the ones a browser would follow:
// comments, scripts and attribute values that merely look like tags are
// passed over, and every attribute value is located by its offsets in the
// page. Nothing is decoded or copied; the page must outlive the tags.

#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/Text.h"

namespace pg::html {

struct CAttribute {
    std::string_view name;     // raw bytes of the name as in the page
    std::string_view rawValue; // raw bytes of the value, quotes excluded, references not decoded
    // Offsets of rawValue in the page. Without a value: just past the name,
    // length 0.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    char quote = 0;        // '"', '\'', or 0 for unquoted or no value
    bool hasValue = false; // an '=' was given (the value may still be empty: a=>)
    // ASCII case-insensitive whole-name match against a lower-case name.
    bool NameIs(std::string_view lowerName) const { return EqualsNoCase(name, lowerName); }
};

struct CTag {
    std::string_view name; // raw bytes as in the page
    bool isEnd = false;    // </name ...>
    bool selfClosing = false;
    // Offset of '<' and offset just past '>'.
    std::size_t begin = 0, end = 0;
    // In page order. A repeated name keeps only its first occurrence, as a
    // browser does.
    std::vector<CAttribute> attributes;
    bool NameIs(std::string_view lowerName) const { return EqualsNoCase(name, lowerName); }
    // The attribute of that name, or null.
    const CAttribute* Find(std::string_view lowerName) const;
    // For the start tag of an element whose contents are not markup (script,
    // style, title, textarea, ...): the contents, from just past '>' up to
    // the '<' of the end tag or the page end.
    std::size_t rawBegin = 0, rawEnd = 0;
    bool hasRaw = false;
};

class CHtmlTokenizer {
public:
    explicit CHtmlTokenizer(std::string_view page) : m_page(page) {}
    // The next start or end tag in page order; false at the end. A tag cut
    // off by the page end is not returned. Bounded reads, no exceptions,
    // linear time over the whole page. tag.attributes keeps its storage.
    bool Next(CTag& tag);

private:
    bool ReadTag(std::size_t at, CTag& tag);
    bool ReadAttributes(std::size_t& i, CTag& tag);
    void KeepIfNew(CTag& tag, const CAttribute& a);
    std::size_t SkipComment(std::size_t at) const;
    std::size_t FindRawEnd(std::size_t from, std::string_view name) const;
    std::size_t FindScriptEnd(std::size_t from) const;
    bool IsEndTagOf(std::size_t at, std::string_view name) const;

    struct CNoCaseHash {
        std::size_t operator()(std::string_view s) const;
    };
    struct CNoCaseEqual {
        bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
    };

    std::string_view m_page;
    std::size_t m_pos = 0;
    // Names seen in the current tag, used once a tag has many attributes so
    // that duplicate checks stay linear.
    std::unordered_set<std::string_view, CNoCaseHash, CNoCaseEqual> m_names;
};

} // namespace pg::html
