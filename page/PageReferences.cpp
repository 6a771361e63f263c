/*
 * Finds every address an HTML page or a stylesheet refers to, then writes the page back with new
 * addresses. CHtmlTokenizer yields the page's tags. For each start-tag attribute with a value,
 * RoleOf picks a kind from the tag and attribute names, and Followed drops the kinds the options
 * exclude. CHtmlFinder then decodes the value and passes one reused CReference to the callback per
 * address; <style> contents and style attributes go through CCssScanner. CRewriter takes those
 * references in page order, copies the untouched page between them to its sink, and gathers all
 * changes to one attribute so its value is re-encoded once. Replace calls must follow page order,
 * and Finish must come last.
 */
#include "page/PageReferences.h"

#include "page/CssScanner.h"
#include "page/HtmlTokenizer.h"
#include "page/ValueText.h"

#include <array>
#include <utility>

namespace pg::html {
namespace {

// What an attribute's value holds and what the address in it is to the
// copy.
enum EValue {
    // The value is not an address that is followed, or the options exclude it; Attribute returns
    // at once for it.
    kNone,
    kPage,        // a page to copy: <a href>, <iframe src>, ...
    kPart,        // something the page shows: a stylesheet, an image, ...
    kPartSrcset,  // srcset: several images
    kLazy,        // data-src: a part, only while page parts are wanted
    kLazySrcset,  // data-srcset
    kRefresh,     // <meta http-equiv=refresh content>
    kStyle,       // style="...": CSS
    kBase,        // <base href>
    kImage,       // <img src> without page parts: an image of the page
    kImageSrcset, // <img srcset> the same way
};

// Whether word is one of rel's tokens, ASCII case aside. Tokens are split at any byte up to 0x20,
// so "Shortcut Icon" holds "icon" but "icons" does not.
bool RelHas(std::string_view rel, std::string_view word) {
    std::size_t at = 0;
    while (at < rel.size()) {
        while (at < rel.size() && static_cast<unsigned char>(rel[at]) <= 0x20)
            ++at;
        std::size_t end = at;
        while (end < rel.size() && static_cast<unsigned char>(rel[end]) > 0x20)
            ++end;
        if (end > at && EqualsNoCase(rel.substr(at, end - at), word))
            return true;
        at = end;
    }
    return false;
}

// Rel tokens that make a <link> a page part. RoleOfLink tests them before kPageRels, so
// "stylesheet alternate" is a part.
constexpr std::array<std::string_view, 8> kPartRels = {
    "stylesheet", "icon",          "apple-touch-icon", "apple-touch-icon-precomposed",
    "preload",    "modulepreload", "manifest",         "mask-icon"};
// Rel tokens that make a <link> a page to copy.
constexpr std::array<std::string_view, 11> kPageRels = {"next",   "prev",      "previous", "index",
                                                        "search", "alternate", "start",    "first",
                                                        "last",   "up",        "contents"};

// Whether the tag's attribute name, decoded, is value (ASCII case aside).
bool DecodedIs(const CTag& tag, std::string_view name, std::string_view value) {
    const CAttribute* attr = tag.Find(name);
    if (!attr)
        return false;
    // Decoded first, so a value spelled with character references still compares by its text.
    std::string decoded;
    DecodeAttribute(attr->rawValue, decoded);
    return EqualsNoCase(decoded, value);
}

// A <link href> is followed only for the rel tokens above. Without rel, or with other tokens such
// as "canonical", it is kNone.
EValue RoleOfLink(const CTag& tag) {
    const CAttribute* rel = tag.Find("rel");
    if (!rel)
        return kNone;
    std::string decoded;
    DecodeAttribute(rel->rawValue, decoded);
    for (std::string_view r : kPartRels)
        if (RelHas(decoded, r))
            return kPart;
    for (std::string_view r : kPageRels)
        if (RelHas(decoded, r))
            return kPage;
    return kNone;
}

EValue RoleOfHref(const CTag& tag, std::string_view page) {
    if (tag.NameIs("a")) {
        // "<a name" written just so marks an anchor, not a link, even when
        // an href follows.
        return page.substr(tag.begin, 7) == "<a name" ? kNone : kPage;
    }
    if (tag.NameIs("area"))
        return kPage;
    if (tag.NameIs("base"))
        return kBase;
    if (tag.NameIs("link"))
        return RoleOfLink(tag);
    if (tag.NameIs("image"))
        return kPart; // an SVG image inside the page
    return kNone;
}

// src is a page on frames, a part on media, scripts and embeds, a part on <input> only when type
// decodes to "image", and nothing elsewhere.
EValue RoleOfSrc(const CTag& tag) {
    if (tag.NameIs("iframe") || tag.NameIs("frame"))
        return kPage;
    if (tag.NameIs("img") || tag.NameIs("script") || tag.NameIs("source") || tag.NameIs("video") ||
        tag.NameIs("audio") || tag.NameIs("track") || tag.NameIs("embed"))
        return kPart;
    if (tag.NameIs("input"))
        return DecodedIs(tag, "type", "image") ? kPart : kNone;
    return kNone;
}

// The role of attribute attr of the start tag tag.
EValue RoleOf(const CTag& tag, const CAttribute& attr, std::string_view page) {
    // style counts on any element. Every other name counts only on the elements listed, so src on
    // a <div> is kNone.
    if (attr.NameIs("style"))
        return kStyle;
    if (attr.NameIs("href"))
        return RoleOfHref(tag, page);
    if (attr.NameIs("src"))
        return RoleOfSrc(tag);
    if (attr.NameIs("srcset"))
        return tag.NameIs("img") || tag.NameIs("source") ? kPartSrcset : kNone;
    if (attr.NameIs("data-src"))
        return tag.NameIs("img") || tag.NameIs("source") || tag.NameIs("iframe") ? kLazy : kNone;
    if (attr.NameIs("data-srcset"))
        return tag.NameIs("img") || tag.NameIs("source") ? kLazySrcset : kNone;
    if (attr.NameIs("poster"))
        return tag.NameIs("video") ? kPart : kNone;
    if (attr.NameIs("data"))
        return tag.NameIs("object") ? kPart : kNone;
    if (attr.NameIs("background"))
        return tag.NameIs("body") || tag.NameIs("table") || tag.NameIs("td") || tag.NameIs("th")
                   ? kPart
                   : kNone;
    // content counts only on a <meta> whose http-equiv decodes to "refresh", ASCII case aside.
    if (attr.NameIs("content") && tag.NameIs("meta"))
        return DecodedIs(tag, "http-equiv", "refresh") ? kRefresh : kNone;
    return kNone;
}

// What the settings make of a value's kind: kNone when it is not followed.
EValue Followed(EValue kind, const CTag& tag, const CFindOptions& options) {
    // Without page parts, images still come with "image" on, as the images
    // of the page.
    if (!options.parts && options.images && tag.NameIs("img")) {
        // Only <img> is treated this way. A <source srcset> or a <video poster> is dropped when
        // parts are off.
        if (kind == kPart)
            return kImage;
        if (kind == kPartSrcset)
            return kImageSrcset;
    }
    // kPage, kBase and kRefresh pass whatever the options say.
    switch (kind) {
    case kPart:
    case kLazy:
    case kPartSrcset:
    case kLazySrcset:
    case kStyle:
        return options.parts ? kind : kNone;
    default:
        return kind;
    }
}

// The references of css, which lies at offset in the page; ref is the
// storage they are given in.
void FindCss(std::string_view css, std::size_t offset, ERefRole role,
             const std::function<void(const CReference&)>& found, CReference& ref) {
    CCssScanner scanner(css);
    CCssRef value;
    // These fields are the same for every reference of this CSS, so they are set once. Only
    // address, begin, end and cssQuote change per value.
    ref.role = role;
    ref.form = ERefForm::Stylesheet;
    ref.quote = 0;
    ref.valueBegin = ref.valueEnd = 0;
    while (scanner.Next(value)) {
        DecodeCssValue(css.substr(value.begin, value.end - value.begin), ref.address);
        // Page offsets: offset plus the value's place in css. They cover the CSS value itself,
        // quotes included when the scanner reports them so.
        ref.begin = offset + value.begin;
        ref.end = offset + value.end;
        ref.cssQuote = value.quote;
        found(ref);
    }
}

// Walks one page's tags once and reports each reference through m_found. m_ref is refilled for
// every reference, so a callback that keeps one must copy it.
class CHtmlFinder {
public:
    CHtmlFinder(std::string_view page, const CFindOptions& options,
                const std::function<void(const CReference&)>& found)
        : m_page(page), m_options(options), m_found(found) {}
    void Run();

private:
    void Attribute(const CTag& tag, const CAttribute& attr);
    void Srcset(ERefRole role);
    void Style();
    void Found(ERefForm form, ERefRole role, std::size_t begin, std::size_t end);

    std::string_view m_page;
    const CFindOptions& m_options;
    const std::function<void(const CReference&)>& m_found;
    CReference m_ref;
    std::string m_value; // the attribute's value, decoded
    std::vector<CSpan> m_spans;
    // Set by the first <base href>. Later ones are not reported, even if the first was dropped by
    // a rewriter.
    bool m_baseSeen = false;
};

void CHtmlFinder::Run() {
    CHtmlTokenizer tokenizer(m_page);
    CTag tag;
    while (tokenizer.Next(tag)) {
        // End tags carry no references.
        if (tag.isEnd)
            continue;
        for (const CAttribute& attr : tag.attributes)
            if (attr.hasValue)
                Attribute(tag, attr);
        // <style> contents are searched as CSS when parts or images are wanted. The role is Part
        // with parts on and Image otherwise.
        if (tag.hasRaw && tag.NameIs("style") && (m_options.parts || m_options.images))
            FindCss(m_page.substr(tag.rawBegin, tag.rawEnd - tag.rawBegin), tag.rawBegin,
                    m_options.parts ? ERefRole::Part : ERefRole::Image, m_found, m_ref);
    }
}

void CHtmlFinder::Found(ERefForm form, ERefRole role, std::size_t begin, std::size_t end) {
    m_ref.form = form;
    m_ref.role = role;
    m_ref.valueBegin = begin;
    m_ref.valueEnd = end;
    m_found(m_ref);
}

void CHtmlFinder::Attribute(const CTag& tag, const CAttribute& attr) {
    const EValue kind = Followed(RoleOf(tag, attr, m_page), tag, m_options);
    if (kind == kNone || (kind == kBase && m_baseSeen))
        return;
    // Every attribute form shares the raw value's page span. CRewriter uses this span to gather
    // all changes made to one attribute.
    m_ref.begin = attr.valueBegin;
    m_ref.end = attr.valueEnd;
    m_ref.quote = attr.quote;
    m_ref.cssQuote = 0;
    switch (kind) {
    case kBase:
        // Only the first <base href> counts.
        m_baseSeen = true;
        DecodeAttribute(attr.rawValue, m_ref.address);
        // For whole-value forms the address spans all of the decoded value.
        Found(ERefForm::Attribute, ERefRole::Base, 0, m_ref.address.size());
        return;
    case kPage:
    case kImage:
    case kPart:
    case kLazy:
        DecodeAttribute(attr.rawValue, m_ref.address);
        Found(ERefForm::Attribute,
              kind == kPage    ? ERefRole::Page
              : kind == kImage ? ERefRole::Image
                               : ERefRole::Part,
              0, m_ref.address.size());
        return;
    default:
        break;
    }
    // The remaining kinds read the decoded value, and their valueBegin and valueEnd are offsets
    // into m_value.
    DecodeAttribute(attr.rawValue, m_value);
    if (kind == kRefresh) {
        CSpan span{};
        // Content without a valid time or address yields no reference.
        if (!RefreshUrl(m_value, span))
            return;
        m_ref.address.assign(m_value, span.begin, span.end - span.begin);
        Found(ERefForm::RefreshUrl, ERefRole::Page, span.begin, span.end);
    } else if (kind == kStyle) {
        Style();
    } else {
        Srcset(kind == kImageSrcset ? ERefRole::Image : ERefRole::Part);
    }
}

// One reference per candidate URL, all with the same attribute span.
void CHtmlFinder::Srcset(ERefRole role) {
    m_spans.clear();
    SrcsetUrls(m_value, m_spans);
    for (const CSpan& span : m_spans) {
        m_ref.address.assign(m_value, span.begin, span.end - span.begin);
        Found(ERefForm::SrcsetCandidate, role, span.begin, span.end);
    }
}

// The url() and @import values of the style attribute, with offsets into the decoded value.
// cssQuote lets CRewriter re-encode each one as CSS before escaping the attribute.
void CHtmlFinder::Style() {
    CCssScanner scanner(m_value);
    CCssRef css;
    while (scanner.Next(css)) {
        DecodeCssValue(std::string_view(m_value).substr(css.begin, css.end - css.begin),
                       m_ref.address);
        m_ref.cssQuote = css.quote;
        Found(ERefForm::StyleAttribute, ERefRole::Part, css.begin, css.end);
    }
}

} // namespace

void FindHtmlReferences(std::string_view page, const CFindOptions& options,
                        const std::function<void(const CReference&)>& found) {
    // The finder holds options and found by reference, so both only need to live through this
    // call.
    CHtmlFinder(page, options, found).Run();
}

void FindCssReferences(std::string_view css, ERefRole role,
                       const std::function<void(const CReference&)>& found) {
    CReference ref;
    FindCss(css, 0, role, found, ref);
}

std::vector<CReference> HtmlReferences(std::string_view page, const CFindOptions& options) {
    std::vector<CReference> all;
    // push_back copies each reference, which is needed because the callback's storage is reused.
    FindHtmlReferences(page, options, [&all](const CReference& ref) { all.push_back(ref); });
    return all;
}

std::vector<CReference> CssReferences(std::string_view css, ERefRole role) {
    std::vector<CReference> all;
    FindCssReferences(css, role, [&all](const CReference& ref) { all.push_back(ref); });
    return all;
}

CRewriter::CRewriter(std::string_view page, CSink sink) : m_page(page), m_sink(std::move(sink)) {}

void CRewriter::Splice(std::size_t begin, std::size_t end, std::string_view text) {
    // Ranges that start before the mark are already written, and invalid ranges are dropped. So a
    // Replace out of page order changes nothing.
    if (begin < m_mark || end < begin || end > m_page.size())
        return;
    // Copies the untouched page between the previous splice and this one.
    if (begin > m_mark)
        m_sink(m_page.data() + m_mark, begin - m_mark);
    if (!text.empty())
        m_sink(text.data(), text.size());
    m_mark = end;
}

void CRewriter::Replace(const CReference& ref, std::string_view replacement) {
    // A base replacement is written raw, with no escaping, even when it equals the address.
    // Pending changes are written first to keep the output in page order.
    if (ref.role == ERefRole::Base) {
        FlushAttribute();
        Splice(ref.begin, ref.end, replacement);
        return;
    }
    // An unchanged address leaves its text exactly as it was, escapes included.
    if (replacement == ref.address)
        return;
    // Stylesheet references cover the CSS value itself, so only CSS encoding applies and no
    // attribute is involved.
    if (ref.form == ERefForm::Stylesheet) {
        FlushAttribute();
        m_encoded.clear();
        AppendCssValue(m_encoded, replacement, ref.cssQuote);
        Splice(ref.begin, ref.end, m_encoded);
        return;
    }
    // A change to a different attribute first writes the previous attribute's gathered changes.
    if (m_changeCount > 0 && ref.begin != m_attrBegin)
        FlushAttribute();
    m_attrBegin = ref.begin;
    m_attrEnd = ref.end;
    m_attrQuote = ref.quote;
    // m_changes only grows; its entries are reused so their strings keep their capacity.
    if (m_changeCount == m_changes.size())
        m_changes.emplace_back();
    CChange& change = m_changes[m_changeCount++];
    change.valueBegin = ref.valueBegin;
    change.valueEnd = ref.valueEnd;
    change.whole = ref.form == ERefForm::Attribute;
    change.css = ref.form == ERefForm::StyleAttribute;
    change.cssQuote = ref.cssQuote;
    change.text.assign(replacement);
}

void CRewriter::FlushAttribute() {
    if (m_changeCount == 0)
        return;
    // The count is reset before the checks, so changes to a rejected span are dropped.
    const std::size_t count = std::exchange(m_changeCount, 0);
    if (m_attrBegin < m_mark || m_attrEnd < m_attrBegin || m_attrEnd > m_page.size())
        return;
    m_encoded.clear();
    // A single whole-value change needs no decoding: its text is escaped and written.
    if (count == 1 && m_changes[0].whole) {
        // The value is the address: nothing of it to keep.
        AppendAttribute(m_encoded, m_changes[0].text, m_attrQuote);
        Splice(m_attrBegin, m_attrEnd, m_encoded);
        return;
    }
    // Decoding the raw value again gives the same text that the changes' offsets were taken from.
    DecodeAttribute(m_page.substr(m_attrBegin, m_attrEnd - m_attrBegin), m_value);
    m_rebuilt.clear();
    std::size_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const CChange& change = m_changes[i];
        // A change that overlaps an earlier one or lies outside the value is skipped, and that
        // part of the value stays as it was.
        if (change.valueBegin < from || change.valueEnd < change.valueBegin ||
            change.valueEnd > m_value.size())
            continue;
        m_rebuilt.append(m_value, from, change.valueBegin - from);
        // A style change is encoded as CSS here; the whole rebuilt value is then escaped for the
        // attribute below.
        if (change.css)
            AppendCssValue(m_rebuilt, change.text, change.cssQuote);
        else
            m_rebuilt += change.text;
        from = change.valueEnd;
    }
    // The rest of the value after the last change.
    m_rebuilt.append(m_value, from, std::string::npos);
    AppendAttribute(m_encoded, m_rebuilt, m_attrQuote);
    Splice(m_attrBegin, m_attrEnd, m_encoded);
}

void CRewriter::Finish() {
    FlushAttribute();
    if (m_page.size() > m_mark)
        m_sink(m_page.data() + m_mark, m_page.size() - m_mark);
    m_mark = m_page.size();
}

std::string Rewrite(std::string_view page, const std::vector<CReference>& references,
                    const std::vector<std::string>& replacements) {
    std::string out;
    CRewriter rewriter(page,
                       [&out](const char* data, std::size_t size) { out.append(data, size); });
    // References and replacements are paired by index; extra entries of the longer vector are
    // ignored.
    for (std::size_t i = 0; i < references.size() && i < replacements.size(); ++i)
        rewriter.Replace(references[i], replacements[i]);
    rewriter.Finish();
    return out;
}

} // namespace pg::html
