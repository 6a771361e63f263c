#pragma once
// A page's references as data: every address of an HTML page or a
// stylesheet that the copy follows, with what it is to the copy and where
// its text lies; and the page written back with a replacement for each.
// Nothing here admits, fetches or writes a file: the caller decides each
// reference's replacement, and the bytes go wherever its sink sends them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pg::html {

// What the copy makes of a reference.
enum class ERefRole {
    Page,  // a page to copy: <a href>, <iframe src>, a refresh's address...
    Part,  // something the page shows, taken as a page part
    Image, // an image or a style's file while page parts are off
    Base,  // the page's first <base href>
};

// Where the reference's text lies, which decides how a replacement is
// written back.
enum class ERefForm {
    Attribute,       // the whole value of an attribute
    SrcsetCandidate, // one candidate's address in a srcset
    RefreshUrl,      // the address in a <meta http-equiv=refresh> content
    StyleAttribute,  // a url() or @import in a style="..." attribute
    Stylesheet,      // a url() or @import in a <style> element or a stylesheet
};

struct CReference {
    ERefRole role = ERefRole::Page;
    ERefForm form = ERefForm::Attribute;
    // The address as a browser reads it: references and escapes decoded.
    std::string address;
    // The bytes of the page that change with the reference: an attribute's
    // raw value (quotes excluded; several references of one attribute share
    // it), or the stylesheet's value.
    std::size_t begin = 0, end = 0;
    char quote = 0; // the attribute's quote ('"', '\'' or 0)
    // Attribute forms: the address's text inside the decoded value.
    std::size_t valueBegin = 0, valueEnd = 0;
    char cssQuote = 0; // the CSS value's quote; 0 for an unquoted url()
};

// Which references a page has, by the settings they depend on.
struct CFindOptions {
    bool parts = false;  // page parts wanted: stylesheets, scripts, images...
    bool images = false; // images wanted without page parts
};

// Calls found with each reference of the HTML page, in page order, the
// reference's storage reused between calls.
void FindHtmlReferences(std::string_view page, const CFindOptions& options,
                        const std::function<void(const CReference&)>& found);
// The same for a stylesheet, each reference having role.
void FindCssReferences(std::string_view css, ERefRole role,
                       const std::function<void(const CReference&)>& found);
// All of them at once.
std::vector<CReference> HtmlReferences(std::string_view page, const CFindOptions& options);
std::vector<CReference> CssReferences(std::string_view css, ERefRole role);

// Writes page to the sink in pieces, with the replacements given for its
// references (in page order, each as found). A replacement equal to the
// reference's address changes nothing; any other is written in the form
// of its place: escaped for its attribute, or as a CSS value. A base's
// replacement is written as it stands.
class CRewriter {
public:
    using CSink = std::function<void(const char* data, std::size_t size)>;
    CRewriter(std::string_view page, CSink sink);
    void Replace(const CReference& ref, std::string_view replacement);
    // Writes what is left of the page.
    void Finish();

private:
    // Writes the page up to begin, then text; the page goes on at end.
    void Splice(std::size_t begin, std::size_t end, std::string_view text);
    void FlushAttribute();

    std::string_view m_page;
    CSink m_sink;
    std::size_t m_mark = 0;
    // The changed references of the attribute being rewritten.
    struct CChange {
        std::size_t valueBegin, valueEnd;
        bool whole; // the address is the attribute's whole value
        bool css;
        char cssQuote;
        std::string text;
    };
    std::vector<CChange> m_changes;
    std::size_t m_changeCount = 0;
    std::size_t m_attrBegin = 0, m_attrEnd = 0;
    char m_attrQuote = 0;
    std::string m_value, m_rebuilt, m_encoded;
};

// The page with replacements[i] for references[i].
std::string Rewrite(std::string_view page, const std::vector<CReference>& references,
                    const std::vector<std::string>& replacements);

} // namespace pg::html
