/*
 * Checks a text for well-formed XML in one forward pass over a single cursor, m_at, without
 * building a tree, and gives up at the first failure. Run reads the optional byte-order mark, the
 * declaration and the top-level items, and hands each root to Element. Element keeps the open tags
 * on an explicit stack: StartTag pushes, EndTag pops, and both keep the namespace bindings in step
 * with it. Doctype gathers the entity names that Reference looks up later, so it has to run before
 * any element. Names, values and bindings are held as views, so the caller's text must outlive the
 * check.
 */
#include "XmlWellFormedness.h"

#include <Core/StringFunctions.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Data::Xml {

namespace {

constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// A namespace and a local name.
struct ExpandedName {
    std::string_view uri;
    std::string_view local;
    bool operator==(const ExpandedName&) const = default;
};

// Lets m_expanded find attributes by namespace and local name together. The mix treats the two
// hashes differently, so swapping uri and local generally gives another value; a collision costs
// only time, as operator== decides.
struct ExpandedNameHash {
    std::size_t operator()(const ExpandedName& name) const noexcept {
        const std::size_t a = std::hash<std::string_view>()(name.uri);
        const std::size_t b = std::hash<std::string_view>()(name.local);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The colon counts as a name character here, so Name reads "a:b" as one name and
// SplitQualifiedName takes it apart later. The gaps in the ranges are deliberate exclusions, such
// as 0xD7 and 0xF7, the multiplication and division signs.
bool IsNameStartCode(char32_t c) {
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCode(char32_t c) {
    return IsNameStartCode(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Refuses control characters other than tab, line feed and carriage return, the surrogates 0xD800
// to 0xDFFF, and 0xFFFE and 0xFFFF. It serves both literal characters and numeric references, so
// "&#0;" is no way round it.
bool IsCharCode(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsPredefinedEntity(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot";
}

// A qualified name: no colon, or one with a non-empty part on either side.
bool SplitQualifiedName(std::string_view name, std::string_view& prefix, std::string_view& local) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        prefix = {};
        local = name;
        return true;
    }
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
    // The test for an empty local part must stay ahead of the front() calls, which are undefined
    // on an empty view. "a:b" gives "a" and "b"; ":b", "a:" and "a:b:c" fail, though both outputs
    // have been written by then.
    return !prefix.empty() && !local.empty() && local.find(':') == std::string_view::npos &&
           // The local part must start a name on its own ("a:1b" is no qualified name).
           !(local.front() >= '0' && local.front() <= '9') && local.front() != '-' && local.front() != '.';
}

class Checker {
public:
    Checker(std::string_view text, std::size_t maximumDepth) : m_text(text), m_maximumDepth(maximumDepth) {}

    bool Run() {
        if (StartsWith("\xEF\xBB\xBF"))
            m_at += 3;
        // The character after "<?xml" is checked so that a target such as "xml-stylesheet" is left
        // to ProcessingInstruction. The length test comes first because that character is read by
        // index.
        if (StartsWith("<?xml") && m_at + 5 < m_text.size() && (IsSpace(m_text[m_at + 5]) || m_text[m_at + 5] == '?')) {
            m_at += 5;
            std::string_view declaration;
            if (!CharsUntil("?>", declaration) || declaration.find("version") == std::string_view::npos)
                return false;
        }
        bool seenElement = false;
        bool seenDoctype = false;
        for (;;) {
            // Every pass starts at a top-level item with no element open and no prefix bound.
            // White space is the only text accepted here, and reaching the end here is the only
            // way to succeed.
            SkipSpace();
            if (AtEnd())
                return true;
            if (m_text[m_at] != '<')
                return false; // text outside every element
            if (StartsWith("<!--")) {
                if (!Comment())
                    return false;
            } else if (StartsWith("<?")) {
                if (!ProcessingInstruction())
                    return false;
            } else if (StartsWith("<!DOCTYPE")) {
                // A document type is accepted once and only ahead of the first element. The two
                // flags are tested first, so a misplaced one is refused without being read.
                if (seenDoctype || seenElement || !Doctype())
                    return false;
                seenDoctype = true;
            } else if (StartsWith("<!")) {
                return false;
            } else {
                if (!Element())
                    return false;
                seenElement = true;
            }
        }
    }

private:
    // One element waiting for its end tag. bindings is the size of m_bindings before the element's
    // own declarations, which is the mark EndTag passes to Unbind.
    struct Open {
        std::string_view name;
        std::size_t bindings;
    };
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };

    bool AtEnd() const { return m_at >= m_text.size(); }
    // Near the end substr just returns fewer characters, so the comparison fails without reading
    // past the text. It throws if the start lies beyond the end, so m_at must never exceed the
    // text's size; equal to it is fine.
    bool StartsWith(std::string_view prefix) const { return m_text.substr(m_at, prefix.size()) == prefix; }
    bool SkipSpace() {
        const std::size_t start = m_at;
        while (!AtEnd() && IsSpace(m_text[m_at]))
            ++m_at;
        return m_at != start;
    }

    // The character at the position: its code and length in bytes; false for bytes
    // that are no UTF-8 (overlong forms and encoded surrogates included).
    bool Decode(std::size_t at, char32_t& code, std::size_t& length) const {
        // Goes through unsigned char because a plain char may be signed, and bytes from 0x80 up
        // would then compare as negative. The caller guarantees that the first byte exists; the
        // others are read only after the length test below.
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m_text[at + i]); };
        const unsigned char first = byte(0);
        if (first < 0x80) {
            code = first;
            length = 1;
            return true;
        }
        // The smallest code that needs this many bytes; anything below it is an overlong form. E0
        // 80 80 has a valid shape but decodes to 0, below 0x800, and is refused at the end.
        char32_t minimum = 0;
        if (first >= 0xC2 && first <= 0xDF) {
            length = 2;
            code = first & 0x1F;
            minimum = 0x80;
        } else if (first >= 0xE0 && first <= 0xEF) {
            length = 3;
            code = first & 0x0F;
            minimum = 0x800;
        } else if (first >= 0xF0 && first <= 0xF4) {
            length = 4;
            code = first & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (at + length > m_text.size())
            return false;
        // Each continuation byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 to
        // 0x20AC, the euro sign.
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (byte(i) & 0x3F);
        }
        return code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    }

    // Moves past one character that XML allows; false at the end or on any other.
    bool NextChar() {
        if (AtEnd())
            return false;
        const auto c = static_cast<unsigned char>(m_text[m_at]);
        // Shortcut for plain ASCII, which is always allowed and one byte long. Tabs, line breaks
        // and all other bytes take the slower way through Decode and IsCharCode.
        if (c >= 0x20 && c < 0x80) {
            ++m_at;
            return true;
        }
        char32_t code = 0;
        std::size_t length = 0;
        if (!Decode(m_at, code, length) || !IsCharCode(code))
            return false;
        m_at += length;
        return true;
    }

    // Characters up to the end mark, which is passed; false without it or on a
    // character XML does not allow.
    bool CharsUntil(std::string_view end, std::string_view& content) {
        const std::size_t start = m_at;
        // At the end of the text StartsWith fails and then NextChar fails, so a missing end mark
        // ends the loop with false. The content excludes the mark, and may be empty.
        while (!StartsWith(end)) {
            if (!NextChar())
                return false;
        }
        content = m_text.substr(start, m_at - start);
        m_at += end.size();
        return true;
    }

    // Takes the longest run of name characters and stops at the first that does not fit,
    // undecodable bytes included, leaving it for the caller to judge. For "1a" nothing is taken,
    // the cursor stays put and the result is false.
    bool Name(std::string_view& name) {
        const std::size_t start = m_at;
        for (bool first = true; !AtEnd(); first = false) {
            char32_t code = 0;
            std::size_t length = 0;
            if (!Decode(m_at, code, length) || !(first ? IsNameStartCode(code) : IsNameCode(code)))
                break;
            m_at += length;
        }
        name = m_text.substr(start, m_at - start);
        return !name.empty();
    }

    // A character or entity reference at '&'.
    bool Reference() {
        ++m_at;
        if (StartsWith("#")) {
            ++m_at;
            const bool hex = StartsWith("x");
            if (hex)
                ++m_at;
            char32_t code = 0;
            std::size_t digits = 0;
            for (; !AtEnd() && m_text[m_at] != ';'; ++m_at, ++digits) {
                const char c = m_text[m_at];
                const int value = hex ? Core::HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
                if (value < 0)
                    return false;
                code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
                // Checked after every digit, so the next multiplication cannot overflow: at most
                // 0x10FFFF * 16 + 15 = 0x10FFFFF, well within 32 bits. Leading zeros are harmless,
                // and "&#x41;" goes from 4 to 0x41, the letter A.
                if (code > 0x10FFFF)
                    return false;
            }
            // Three refusals remain: no ';' before the end, no digits as in "&#;", and a number
            // that is no XML character, such as "&#xD800;".
            if (AtEnd() || digits == 0 || !IsCharCode(code))
                return false;
            ++m_at;
            return true;
        }
        std::string_view name;
        if (!Name(name) || !StartsWith(";"))
            return false;
        ++m_at;
        // Once declarations may exist that this check does not read, a missing name proves
        // nothing, so any entity name passes. Otherwise it must be predefined or declared in the
        // internal subset.
        return IsPredefinedEntity(name) || m_entitiesUnknown ||
               std::find(m_entities.begin(), m_entities.end(), name) != m_entities.end();
    }

    bool Comment() {
        m_at += 4;
        std::string_view content;
        // Stops at the first "--", which must then be followed by '>'. In "<!--a--->" it stops
        // right after the a, finds '-' instead of '>' and fails.
        if (!CharsUntil("--", content))
            return false;
        if (!StartsWith(">"))
            return false; // "--" inside a comment, or a comment ending in '-'
        ++m_at;
        return true;
    }

    bool ProcessingInstruction() {
        m_at += 2;
        std::string_view target;
        if (!Name(target))
            return false;
        // Compared in lower case, so "XML" and "Xml" are refused as well. Run consumes a proper
        // declaration before this method can see it.
        if (Core::ToLower(target) == "xml")
            return false; // the declaration only at the very start
        if (StartsWith("?>")) {
            m_at += 2;
            return true;
        }
        std::string_view content;
        return SkipSpace() && CharsUntil("?>", content);
    }

    // A quoted literal of a declaration.
    bool Literal() {
        const char quote = m_text[m_at++];
        std::string_view content;
        // The end mark is a view of the local quote, valid because CharsUntil uses it only during
        // the call. The other kind of quote may appear inside the literal.
        return CharsUntil(std::string_view(&quote, 1), content);
    }

    // Skips a markup declaration of the internal subset up to its '>'.
    bool SkipDeclaration() {
        // Quoted literals are passed as a whole, so a '>' inside an entity value such as "a>b"
        // does not end the declaration early.
        while (!AtEnd() && m_text[m_at] != '>') {
            if (m_text[m_at] == '"' || m_text[m_at] == '\'') {
                if (!Literal())
                    return false;
            } else if (!NextChar()) {
                return false;
            }
        }
        if (AtEnd())
            return false;
        ++m_at;
        return true;
    }

    bool Doctype() {
        m_at += 9;
        std::string_view name;
        if (!SkipSpace() || !Name(name))
            return false;
        SkipSpace();
        if (StartsWith("SYSTEM") || StartsWith("PUBLIC"))
            m_entitiesUnknown = true; // entities may be declared outside the text
        // Passes over the external identifier, if there is one. Literals are read whole here too,
        // since a '[' or '>' inside a quoted identifier must not look like the subset or the end.
        while (!AtEnd() && m_text[m_at] != '[' && m_text[m_at] != '>') {
            if (m_text[m_at] == '"' || m_text[m_at] == '\'') {
                if (!Literal())
                    return false;
            } else if (!NextChar()) {
                return false;
            }
        }
        if (StartsWith("[")) {
            ++m_at;
            for (;;) {
                SkipSpace();
                if (AtEnd())
                    return false;
                if (StartsWith("]")) {
                    ++m_at;
                    break;
                }
                if (StartsWith("<!--")) {
                    if (!Comment())
                        return false;
                } else if (StartsWith("<?")) {
                    if (!ProcessingInstruction())
                        return false;
                } else if (StartsWith("%")) {
                    ++m_at;
                    std::string_view reference;
                    if (!Name(reference) || !StartsWith(";"))
                        return false;
                    ++m_at;
                    m_entitiesUnknown = true; // a parameter entity may declare anything
                } else if (StartsWith("<!ENTITY")) {
                    m_at += 8;
                    if (!SkipSpace())
                        return false;
                    std::string_view entity;
                    // A '%' here declares a parameter entity. Its name is not recorded, because
                    // Reference looks up general entities only and "&name;" must not match it.
                    if (!StartsWith("%")) {
                        if (!Name(entity))
                            return false;
                        m_entities.push_back(entity);
                    }
                    if (!SkipDeclaration())
                        return false;
                } else if (StartsWith("<!")) {
                    if (!SkipDeclaration())
                        return false;
                } else {
                    return false;
                }
            }
            SkipSpace();
        }
        if (!StartsWith(">"))
            return false;
        ++m_at;
        return true;
    }

    // Drops the bindings made since the mark.
    void Unbind(std::size_t mark) {
        // m_bindings lists every binding in force, across all prefixes, in the order made, so
        // undoing from the back always removes the innermost namespace of the right prefix. The
        // prefix must be read before it is popped.
        while (m_bindings.size() > mark) {
            m_bound[m_bindings.back()].pop_back();
            m_bindings.pop_back();
        }
    }

    // The namespace bound to a prefix in the elements now open.
    bool Bound(std::string_view prefix, std::string_view& uri) const {
        if (prefix == "xml") {
            uri = XmlNamespace;
            return true;
        }
        const auto found = m_bound.find(prefix);
        // Unbind leaves the emptied list of a prefix in the map, so finding the key does not yet
        // mean that the prefix is bound.
        if (found == m_bound.end() || found->second.empty())
            return false;
        uri = found->second.back();
        return true;
    }

    // A start tag at '<': its attributes, namespace declarations and names. Opens the
    // element unless it is empty.
    bool StartTag() {
        ++m_at;
        std::string_view name;
        if (!Name(name))
            return false;
        // Both containers are reused from tag to tag; an attribute name left over from the
        // previous tag would be taken for a duplicate.
        m_attributes.clear();
        m_names.clear();
        bool empty = false;
        for (;;) {
            const bool space = SkipSpace();
            if (StartsWith("/>")) {
                m_at += 2;
                empty = true;
                break;
            }
            if (StartsWith(">")) {
                ++m_at;
                break;
            }
            Attribute attribute;
            // White space is required before each attribute but not before the closing mark, so
            // a="1"b="2" fails while a="1"> is accepted.
            if (!space || !Name(attribute.name))
                return false;
            SkipSpace();
            if (!StartsWith("="))
                return false;
            ++m_at;
            SkipSpace();
            if (AtEnd() || (m_text[m_at] != '"' && m_text[m_at] != '\''))
                return false;
            const char quote = m_text[m_at++];
            const std::size_t start = m_at;
            while (!AtEnd() && m_text[m_at] != quote) {
                if (m_text[m_at] == '<')
                    return false;
                if (m_text[m_at] == '&') {
                    if (!Reference())
                        return false;
                } else if (!NextChar()) {
                    return false;
                }
            }
            if (AtEnd())
                return false;
            attribute.value = m_text.substr(start, m_at - start);
            ++m_at;
            if (!m_names.insert(attribute.name).second)
                return false;
            m_attributes.push_back(attribute);
        }

        // Declarations are bound in a pass of their own before any name is resolved, because a
        // prefix may be used ahead of its declaration in the same tag, as in <p:a p:x="1"
        // xmlns:p="u">. The mark is taken first so that it excludes them.
        const std::size_t mark = m_bindings.size();
        for (const Attribute& attribute : m_attributes) {
            if (attribute.name.substr(0, 6) != "xmlns:")
                continue;
            const std::string_view prefix = attribute.name.substr(6);
            // The prefix "xml" and its namespace may be declared only with each other, which is
            // what the unequal comparison tests. An empty value is refused because namespaces for
            // XML 1.0 do not let a prefix be undeclared.
            if (prefix.empty() || prefix.find(':') != std::string_view::npos || prefix == "xmlns" ||
                attribute.value.empty() || (prefix == "xml") != (attribute.value == XmlNamespace) ||
                attribute.value == XmlnsNamespace)
                return false;
            m_bindings.push_back(prefix);
            m_bound[prefix].push_back(attribute.value);
        }
        std::string_view prefix;
        std::string_view local;
        std::string_view uri;
        if (!SplitQualifiedName(name, prefix, local) || prefix == "xmlns" || (!prefix.empty() && !Bound(prefix, uri)))
            return false;
        // Attributes are unique also by namespace and local name.
        m_expanded.clear();
        for (const Attribute& attribute : m_attributes) {
            if (attribute.name == "xmlns" || attribute.name.substr(0, 6) == "xmlns:")
                continue;
            if (!SplitQualifiedName(attribute.name, prefix, local))
                return false;
            // The default namespace does not apply to attributes, so one without a prefix is
            // already covered by the check on plain names.
            if (prefix.empty())
                continue;
            if (!Bound(prefix, uri))
                return false;
            // Catches duplicates that differ only in prefix: with p and q both bound to "u", p:x
            // and q:x both become {u, x} and the second insertion fails.
            if (!m_expanded.insert(ExpandedName{uri, local}).second)
                return false;
        }

        // An empty element has no end tag to undo its declarations, so they are dropped here,
        // after its own names have been resolved with them.
        if (empty) {
            Unbind(mark);
            return true;
        }
        if (m_open.size() >= m_maximumDepth)
            return false;
        m_open.push_back(Open{name, mark});
        return true;
    }

    bool EndTag() {
        m_at += 2;
        std::string_view name;
        if (!Name(name))
            return false;
        SkipSpace();
        // Names are compared as written, prefix included, so an end tag must repeat the start
        // tag's prefix even if another one is bound to the same namespace.
        if (!StartsWith(">") || m_open.empty() || m_open.back().name != name)
            return false;
        ++m_at;
        // Must come before pop_back, which destroys the entry holding the mark. With one outer
        // binding and two on this element the mark is 1, and the list shrinks from 3 to 1.
        Unbind(m_open.back().bindings);
        m_open.pop_back();
        return true;
    }

    // An element and everything in it, at '<'.
    bool Element() {
        if (!StartTag())
            return false;
        // The stack is empty when Element is called, so it empties again exactly when the root
        // closes. An empty root never enters it and the loop is skipped.
        while (!m_open.empty()) {
            if (AtEnd())
                return false;
            const char c = m_text[m_at];
            if (c == '<') {
                bool read = false;
                if (StartsWith("</")) {
                    read = EndTag();
                } else if (StartsWith("<!--")) {
                    read = Comment();
                } else if (StartsWith("<![CDATA[")) {
                    m_at += 9;
                    std::string_view content;
                    read = CharsUntil("]]>", content);
                } else if (StartsWith("<?")) {
                    read = ProcessingInstruction();
                } else if (!StartsWith("<!")) {
                    read = StartTag();
                }
                if (!read)
                    return false;
            } else if (c == '&') {
                if (!Reference())
                    return false;
            } else {
                if (StartsWith("]]>"))
                    return false; // only a CDATA section may end so
                if (!NextChar())
                    return false;
            }
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_maximumDepth;
    std::size_t m_at = 0;
    std::vector<Open> m_open;
    std::vector<Attribute> m_attributes;
    // Prefixes in the order they were bound, and per prefix its namespaces, innermost last.
    std::vector<std::string_view> m_bindings;
    std::unordered_map<std::string_view, std::vector<std::string_view>> m_bound;
    // Per start tag: the attribute names and the expanded names seen.
    std::unordered_set<std::string_view> m_names;
    std::unordered_set<ExpandedName, ExpandedNameHash> m_expanded;
    // General entity names from the internal subset. Repeated declarations may add a name twice,
    // which does not matter to a plain search.
    std::vector<std::string_view> m_entities;
    bool m_entitiesUnknown = false;
};

} // namespace

bool IsWellFormedXml(std::string_view text, std::size_t maximumDepth) {
    Checker checker(text, maximumDepth);
    return checker.Run();
}

} // namespace Data::Xml
